#pragma once

#include <QString>
#include <functional>
#include <memory>

namespace platform {

enum class SoundEvent { Error,
                        Complete,
                        Offline,
                        Server,
                        Zarnik,
                        Message,
                        ContactNew,
                        Send };

// "Data/Sounds/Message.wav" and so on, relative to the program folder.
QString soundFile(SoundEvent event);
// The user-list sound has its own switch; every other sound follows the sounds switch.
bool soundAllowed(SoundEvent event, bool soundsOption, bool newUserOption);

// One shared player: a new sound stops the one still playing.
class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    virtual void play(const QString &absolutePath) = 0;
    // The sound is still being read: the back end's loader holds it.
    virtual bool loading() const { return false; }
};

// Plays through Qt Multimedia, loaded with the first sound (a module beside the executable)
// so that start-up maps no audio library. A missing file, or no back end, falls back to `beep`.
std::unique_ptr<SoundPlayer> createSoundPlayer(std::function<void()> beep);

} // namespace platform

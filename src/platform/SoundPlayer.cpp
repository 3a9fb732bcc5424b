#include "platform/Sound.h"

#include "platform/Module.h"
#include "platform/ProgramFolder.h"

#include <QFileInfo>

#include <dlfcn.h>

namespace platform {

namespace {

// The audio back end (see sound/QtSoundModule.cpp), beside the executable.
class BackEnd {
public:
    static const BackEnd *get()
    {
        static const BackEnd backEnd;
        return backEnd.m_create ? &backEnd : nullptr;
    }
    void *(*m_create)() = nullptr;
    void (*m_play)(void *, const char *) = nullptr;
    void (*m_destroy)(void *) = nullptr;
    int (*m_loading)(void *) = nullptr;

private:
    BackEnd()
    {
        const platform::Result<void *> module = platform::openModule(shippedFile(QStringLiteral("libzarnik_sound.so")));
        if (!module)
            return;
        void *handle = *module;
        auto create = reinterpret_cast<void *(*)()>(dlsym(handle, "zarnik_sound_create"));
        auto play = reinterpret_cast<void (*)(void *, const char *)>(dlsym(handle, "zarnik_sound_play"));
        auto destroy = reinterpret_cast<void (*)(void *)>(dlsym(handle, "zarnik_sound_destroy"));
        auto loading = reinterpret_cast<int (*)(void *)>(dlsym(handle, "zarnik_sound_loading"));
        if (create && play && destroy && loading) {
            m_create = create;
            m_play = play;
            m_destroy = destroy;
            m_loading = loading;
        }
    }
};

class MultimediaPlayer final : public SoundPlayer {
public:
    explicit MultimediaPlayer(std::function<void()> beep) : m_beep(std::move(beep)) {}
    ~MultimediaPlayer() override
    {
        if (m_effect)
            BackEnd::get()->m_destroy(m_effect);
    }

    void play(const QString &path) override
    {
        const BackEnd *backEnd = QFileInfo::exists(path) ? BackEnd::get() : nullptr;
        if (!backEnd) {
            if (m_beep)
                m_beep();
            return;
        }
        if (!m_effect)
            m_effect = backEnd->m_create();
        backEnd->m_play(m_effect, path.toUtf8().constData());
    }
    bool loading() const override { return m_effect && BackEnd::get()->m_loading(m_effect) != 0; }

private:
    std::function<void()> m_beep;
    void *m_effect = nullptr;
};

} // namespace

std::unique_ptr<SoundPlayer> createSoundPlayer(std::function<void()> beep)
{
    return std::make_unique<MultimediaPlayer>(std::move(beep));
}

} // namespace platform

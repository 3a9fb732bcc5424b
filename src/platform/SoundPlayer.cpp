#include "platform/Sound.h"

#include <QFileInfo>
#include <QUrl>

#ifdef ZARNIK_HAVE_MULTIMEDIA
#include <QSoundEffect>
#endif

namespace platform {

namespace {

class MultimediaPlayer final : public SoundPlayer {
public:
    explicit MultimediaPlayer(std::function<void()> beep) : m_beep(std::move(beep)) {}

    void play(const QString &path) override
    {
        if (!QFileInfo::exists(path)) {
            if (m_beep)
                m_beep();
            return;
        }
#ifdef ZARNIK_HAVE_MULTIMEDIA
        if (!m_effect)
            m_effect = std::make_unique<QSoundEffect>();
        m_effect->stop();
        m_effect->setSource(QUrl::fromLocalFile(path));
        m_effect->play();
#else
        if (m_beep)
            m_beep();
#endif
    }

private:
    std::function<void()> m_beep;
#ifdef ZARNIK_HAVE_MULTIMEDIA
    std::unique_ptr<QSoundEffect> m_effect;
#endif
};

} // namespace

std::unique_ptr<SoundPlayer> createSoundPlayer(std::function<void()> beep)
{
    return std::make_unique<MultimediaPlayer>(std::move(beep));
}

} // namespace platform

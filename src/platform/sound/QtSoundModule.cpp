// The audio back end, a module of its own: Qt Multimedia and what it pulls in (the sound
// server's client, the decoders) are loaded with the first sound the user hears, not at
// start-up. A plain C interface, so that the program needs nothing of it to link.
#include <QSoundEffect>
#include <QUrl>

extern "C" {

Q_DECL_EXPORT void *zarnik_sound_create() { return new QSoundEffect; }

Q_DECL_EXPORT void zarnik_sound_play(void *effect, const char *utf8Path)
{
    auto *e = static_cast<QSoundEffect *>(effect);
    e->stop();
    e->setSource(QUrl::fromLocalFile(QString::fromUtf8(utf8Path)));
    e->play();
}

Q_DECL_EXPORT int zarnik_sound_loading(void *effect)
{
    return static_cast<QSoundEffect *>(effect)->status() == QSoundEffect::Loading;
}

Q_DECL_EXPORT void zarnik_sound_destroy(void *effect) { delete static_cast<QSoundEffect *>(effect); }
}

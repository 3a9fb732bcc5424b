#include "platform/Sound.h"


namespace platform {

QString soundFile(SoundEvent event)
{
    switch (event) {
    case SoundEvent::Error: return QStringLiteral("Data/Sounds/Error.wav");
    case SoundEvent::Complete: return QStringLiteral("Data/Sounds/Complete.wav");
    case SoundEvent::Offline: return QStringLiteral("Data/Sounds/Offline.wav");
    case SoundEvent::Server: return QStringLiteral("Data/Sounds/Server.wav");
    case SoundEvent::Zarnik: return QStringLiteral("Data/Sounds/Zarnik.wav");
    case SoundEvent::Message: return QStringLiteral("Data/Sounds/Message.wav");
    case SoundEvent::ContactNew: return QStringLiteral("Data/Sounds/ContactNew.wav");
    case SoundEvent::Send: return QStringLiteral("Data/Sounds/Send.wav");
    }
    return {};
}

bool soundAllowed(SoundEvent event, bool soundsOption, bool newUserOption)
{
    return event == SoundEvent::ContactNew ? newUserOption : soundsOption;
}

} // namespace platform

#include "settings/Options.h"

#include "directory/Mirrors.h"
#include "settings/SettingsStore.h"

namespace {
const QString kSection = kProgramSection.toString();
#define S(name) QStringLiteral(#name)
} // namespace

Options::Options() : SystemServer(mirrors::baseAddresses()[0]) {}

void loadOptions(SettingsStore &st, Options &o, StoredConnectionState &c, bool *fontRead)
{
    o.Sounds = st.ReadBool(kSection, S(Sounds), o.Sounds);
    o.Skin = st.ReadBool(kSection, S(Skin), o.Skin);
    o.NewUser = st.ReadBool(kSection, S(NewUser), o.NewUser);
    o.Files = st.ReadBool(kSection, S(Files), o.Files);
    o.AlwaysOnTop = st.ReadBool(kSection, S(AlwaysOnTop), o.AlwaysOnTop);
    o.TimeOnChat = st.ReadBool(kSection, S(TimeOnChat), o.TimeOnChat);
    o.AutoConnect = st.ReadBool(kSection, S(AutoConnect), o.AutoConnect);
    o.History = st.ReadBool(kSection, S(History), o.History);
    o.PrivateChat = st.ReadBool(kSection, S(PrivateChat), o.PrivateChat);
    o.SendYouWrite = st.ReadBool(kSection, S(SendYouWrite), o.SendYouWrite);
    o.SendWeWrite = st.ReadBool(kSection, S(SendWeWrite), o.SendWeWrite);
    o.Smiles = st.ReadString(kSection, S(Smiles), o.Smiles);
    // The theme name is only taken while the theme engine is on; otherwise the chooser keeps
    // its initial text, which is what gets saved at the end of the run.
    if (o.Skin)
        o.SkinName = st.ReadString(kSection, S(SkinName), o.SkinName);
    o.Panel = st.ReadBool(kSection, S(Panel), o.Panel);
    o.PMessage = st.ReadBool(kSection, S(PMessage), o.PMessage);
    o.Informers = st.ReadBool(kSection, S(Informers), o.Informers);
    o.Autostatus = st.ReadBool(kSection, S(Autostatus), o.Autostatus);
    o.ServerNews = st.ReadBool(kSection, S(ServerNews), o.ServerNews);
    o.SystemServer = st.ReadString(kSection, S(SystemServer), o.SystemServer);
    o.CountMessages = st.ReadInteger(kSection, S(CountMessages), o.CountMessages);
    o.Font = st.ReadInteger(kSection, S(Font), o.Font);
    if (fontRead)
        *fontRead = true;
    c.Record = st.ReadInteger(kSection, S(Record), c.Record);
    c.Ban = st.ReadBool(kSection, S(Ban), c.Ban);
    o.PortFS = st.ReadInteger(kSection, S(PortFS), o.PortFS);
    o.PortFC = st.ReadInteger(kSection, S(PortFC), o.PortFC);
    o.AutoAway = st.ReadInteger(kSection, S(AutoAway), o.AutoAway);
    o.AutoNA = st.ReadInteger(kSection, S(AutoNA), o.AutoNA);
    o.SkinColors = st.ReadInteger(kSection, S(SkinColors), o.SkinColors);
    o.SkinSaturation = st.ReadInteger(kSection, S(SkinSaturation), o.SkinSaturation);
    o.DesktopNotifications = st.ReadBool(kSection, S(DesktopNotifications), o.DesktopNotifications);
    o.AcceptAlways = st.ReadBool(kSection, S(AcceptAlways), o.AcceptAlways);
    o.DefaultFileName = st.ReadString(kSection, S(DefaultFileName), o.DefaultFileName);
    o.JoinLeaveLines = st.ReadBool(kSection, S(JoinLeaveLines), o.JoinLeaveLines);
}

void saveOptions(SettingsStore &st, const Options &o, const StoredConnectionState &c)
{
    st.WriteBool(kSection, S(Sounds), o.Sounds);
    st.WriteBool(kSection, S(Skin), o.Skin);
    st.WriteBool(kSection, S(NewUser), o.NewUser);
    st.WriteBool(kSection, S(Files), o.Files);
    st.WriteBool(kSection, S(AlwaysOnTop), o.AlwaysOnTop);
    st.WriteBool(kSection, S(TimeOnChat), o.TimeOnChat);
    st.WriteBool(kSection, S(AutoConnect), o.AutoConnect);
    st.WriteBool(kSection, S(History), o.History);
    st.WriteBool(kSection, S(PrivateChat), o.PrivateChat);
    st.WriteBool(kSection, S(SendYouWrite), o.SendYouWrite);
    st.WriteBool(kSection, S(SendWeWrite), o.SendWeWrite);
    st.WriteString(kSection, S(Smiles), o.Smiles);
    st.WriteString(kSection, S(SkinName), o.SkinName);
    st.WriteBool(kSection, S(Panel), o.Panel);
    st.WriteBool(kSection, S(PMessage), o.PMessage);
    st.WriteBool(kSection, S(Informers), o.Informers);
    st.WriteBool(kSection, S(Autostatus), o.Autostatus);
    st.WriteBool(kSection, S(ServerNews), o.ServerNews);
    st.WriteString(kSection, S(SystemServer), o.SystemServer);
    st.WriteInteger(kSection, S(CountMessages), o.CountMessages);
    st.WriteInteger(kSection, S(Font), o.Font);
    st.WriteInteger(kSection, S(AutoAway), o.AutoAway);
    st.WriteInteger(kSection, S(AutoNA), o.AutoNA);
    st.WriteInteger(kSection, S(SkinColors), o.SkinColors);
    st.WriteInteger(kSection, S(SkinSaturation), o.SkinSaturation);
    st.WriteInteger(kSection, S(PortFS), o.PortFS);
    st.WriteInteger(kSection, S(PortFC), o.PortFC);
    st.WriteInteger(kSection, S(Record), c.Record);
    st.WriteBool(kSection, S(Ban), c.Ban);
    st.WriteBool(kSection, S(DesktopNotifications), o.DesktopNotifications);
    st.WriteBool(kSection, S(AcceptAlways), o.AcceptAlways);
    st.WriteString(kSection, S(DefaultFileName), o.DefaultFileName);
    st.WriteBool(kSection, S(JoinLeaveLines), o.JoinLeaveLines);
}

void loadMainWindowValues(SettingsStore &st, MainWindowValues &v)
{
    v.Private = st.ReadBool(kSection, S(Private), v.Private);
    v.Height = st.ReadInteger(kSection, S(Height), v.Height);
    v.Width = st.ReadInteger(kSection, S(Width), v.Width);
    v.Left = st.ReadInteger(kSection, S(Left), v.Left);
    v.Top = st.ReadInteger(kSection, S(Top), v.Top);
    v.IG = st.ReadString(kSection, S(IG), v.IG);
    v.Page = st.ReadInteger(kSection, S(Page), v.Page);
}

void saveMainWindowValues(SettingsStore &st, const MainWindowValues &v)
{
    st.WriteBool(kSection, S(Private), v.Private);
    st.WriteInteger(kSection, S(Height), v.Height);
    st.WriteInteger(kSection, S(Width), v.Width);
    st.WriteInteger(kSection, S(Left), v.Left);
    st.WriteInteger(kSection, S(Top), v.Top);
    st.WriteString(kSection, S(IG), v.IG);
    // Written in lower case as it always was; the store matches names without regard to case.
    st.WriteInteger(kSection, QStringLiteral("page"), v.Page);
}

void loadConnectionDialogValues(SettingsStore &st, ConnectionDialogValues &v)
{
    v.IP = st.ReadString(kSection, S(IP), v.IP);
    v.Port = st.ReadString(kSection, S(Port), v.Port);
    v.Nick = st.ReadString(kSection, S(Nick), v.Nick);
}

void saveConnectionDialogValues(SettingsStore &st, const ConnectionDialogValues &v)
{
    st.WriteString(kSection, S(IP), v.IP);
    st.WriteString(kSection, S(Port), v.Port);
    st.WriteString(kSection, S(Nick), v.Nick);
}

QStringList smileSetNames()
{
    return {QStringLiteral("Kolobok"), QStringLiteral("Агент"), QStringLiteral("Zarnik"),
            QStringLiteral("Tiny Tango"), QStringLiteral("Классические"), QStringLiteral("Объемные"),
            QStringLiteral("Не использовать")};
}

QStringList skinNames()
{
    return {QStringLiteral("Black Skin"), QStringLiteral("Blue Skin"), QStringLiteral("Dark Glass"),
            QStringLiteral("Easy Neutral Skin"), QStringLiteral("Leopard"), QStringLiteral("Pulsar"),
            QStringLiteral("Zarnik Elegant"), QStringLiteral("TV-b")};
}

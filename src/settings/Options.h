#pragma once

#include "platform/Result.h"

#include <QString>
#include <QStringList>

class SettingsStore;

// Every user option with its default; the stored value names are the field names. Each field
// has its row in the table of options (settings/OptionTable.cpp), which says how it is
// stored, shown and put into effect.
struct Options {
    bool Sounds = true;
    bool Skin = true;
    bool NewUser = true;
    bool Files = false;
    bool AlwaysOnTop = true;
    bool TimeOnChat = true;
    bool AutoConnect = false;
    bool History = true;
    bool PrivateChat = false;
    bool SendYouWrite = true;
    bool SendWeWrite = true;
    QString Smiles = QStringLiteral("Агент");
    QString SkinName = QStringLiteral("Blue Skin");
    bool Panel = false;
    bool PMessage = true;
    bool Informers = true;
    bool Autostatus = true;
    bool ServerNews = true;
    QString SystemServer; // mirror 1, set by the constructor
    int CountMessages = 30;
    // A position in the sorted list of installed families. What stood at a fixed position
    // differs from machine to machine (a serif face on one, a symbol font on another), so
    // without a stored value the font is the system's sans-serif, found at start-up.
    static constexpr int kSystemSansFont = -2;
    int Font = kSystemSansFont;
    int AutoAway = 10;
    int AutoNA = 20;
    int SkinColors = 0;
    int SkinSaturation = 0;
    int PortFS = 1000;
    int PortFC = 1001;
    // A desktop notification for a private message while the program is in the background
    // ("Другое"); a value of this program's own, loaded and saved after all the others.
    bool DesktopNotifications = true;
    // The file-transfer page's "Принимать всегда" (with "Разрешить передачу файлов", every
    // offered file is taken without the question) and "Имя файла по умолчанию:"; values of
    // this program's own, loaded and saved after DesktopNotifications.
    bool AcceptAlways = false;
    QString DefaultFileName = QStringLiteral("NEW_FILE.file");
    // Who comes and who goes, as lines in the public pane ("Уведомления"); off by default, as
    // a busy room would fill the pane with them. A value of this program's own, like the ones
    // above.
    bool JoinLeaveLines = false;

    Options();
};

// The chat session's values that outlast a run (their owner is its ClientState), stored
// beside the options: the most users seen online at once, the ban flag (a ban outlasts a
// restart) and the ban counter.
struct StoredSessionState {
    int Record = 4;                   // UserRecord
    bool Ban = false;                 // Banned
    QString IG = QStringLiteral("0"); // BanCount
};

// Reads every option in the table's order. On a value that is not text the load stops there
// with its failure and the fields not reached keep what they held; `rowsRead`, when given,
// counts the rows read so far. The other loads below stop the same way.
platform::Result<> loadOptions(SettingsStore &store, Options &options, int *rowsRead = nullptr);
void saveOptions(SettingsStore &store, const Options &options);
platform::Result<> loadSessionState(SettingsStore &store, StoredSessionState &state);
void saveSessionState(SettingsStore &store, const StoredSessionState &state);

// The values the main window owns.
struct MainWindowValues {
    bool Private = false;
    int Height = 450;
    int Width = 635;
    int Left = 450;
    int Top = 350;
    int Page = 0;
};
platform::Result<> loadMainWindowValues(SettingsStore &store, MainWindowValues &values);
void saveMainWindowValues(SettingsStore &store, const MainWindowValues &values);

// The values the connection dialog owns.
struct ConnectionDialogValues {
    QString IP = QStringLiteral("localhost");
    QString Port = QStringLiteral("2009");
    QString Nick;
};
platform::Result<> loadConnectionDialogValues(SettingsStore &store, ConnectionDialogValues &values);
void saveConnectionDialogValues(SettingsStore &store, const ConnectionDialogValues &values);

// The smile-set and theme names offered by the options dialog, in list order.
QStringList smileSetNames(); // six sets, then "Не использовать"
QStringList skinNames();

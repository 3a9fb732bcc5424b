#pragma once

#include "settings/Options.h"
#include "ui/NumberField.h"

#include <QDialog>

class OptionsReactions;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSlider;
class QStackedWidget;
class QVBoxLayout;
class ThemeEngine;

// "Настройки": holds the user options in its controls from start-up to shutdown. It loads
// them from the settings store when it is created, applying each one to the main window as a
// user edit would, and saves them all when it is destroyed. Every consumer reads the control
// it needs at the moment it acts, so a change takes effect at once; only the two port fields
// wait for "OK".
//
// The dialog must be destroyed before the object behind `reactions` (the main window), since
// the final save reads the connection record and the endpoints' ports through it.
class OptionsDialog : public QDialog {
    Q_OBJECT
public:
    // `themes` defaults to ThemeEngine::shared().
    OptionsDialog(QWidget *parent, OptionsReactions &reactions, ThemeEngine *themes = nullptr);
    ~OptionsDialog() override;

    // The start-up's last steps for the options: the first page, then the smile set, the
    // theme (while "Использовать скин" is on), the pane font and the private-chat layout.
    void completeStartup();

    // Writes every option to the settings store; only the first call writes (the destructor
    // calls it too). A store that can't be written is reported through reactions.reportError.
    void saveAll();

    // Every option as the controls hold it now. PortFS/PortFC are the port fields' values,
    // which the endpoints only take on "OK".
    Options current() const;

    // Settings read by the file transfer; not stored.
    bool acceptAlways() const;
    QString defaultFileName() const;
    int sendPort() const;
    int receivePort() const;

    // The font chooser's list: every installed family sorted by name (case-insensitively).
    static QStringList fontFamilies();
    // The selected position in that list, -1 for none.
    int fontIndex() const;

    void showPage(int index);

    // Page "Общие"
    QCheckBox *alwaysOnTopBox, *informersBox, *serverNewsBox, *autostatusBox;
    NumberField *awayMinutesField, *notAvailableMinutesField;
    // Page "Вид"
    QCheckBox *topPanelBox;
    QComboBox *smileSetChooser, *fontChooser;
    QCheckBox *skinBox;
    QComboBox *skinChooser;
    QSlider *hueSlider, *saturationSlider;
    // Page "Соединение"
    QCheckBox *keepConnectedBox;
    QComboBox *systemServerChooser;
    // Page "Контакты"
    QCheckBox *timeOnChatBox, *sendTypingBox, *receiveTypingBox;
    // Page "Уведомления"
    QCheckBox *soundsBox, *privateMessageNoticeBox, *newUserNoticeBox;
    // Page "Передача файлов"
    QCheckBox *allowFilesBox, *acceptAlwaysBox;
    NumberField *sendPortField, *receivePortField;
    QLineEdit *defaultFileField;
    // Page "Другое"
    QCheckBox *historyBox;
    NumberField *messageCountField;
    QCheckBox *privateChatBox;
    QCheckBox *desktopNotificationsBox;
    // Frame
    QListWidget *pageList;
    QStackedWidget *pageStack;
    QPushButton *defaultsButton, *okButton, *cancelButton;

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *buildGeneralPage();
    QWidget *buildViewPage();
    QWidget *buildConnectionPage();
    QWidget *buildContactsPage();
    QWidget *buildNotificationsPage();
    QWidget *buildTransferPage();
    QWidget *buildOtherPage();
    QWidget *newPage(const QString &title, QVBoxLayout *&content);
    QCheckBox *newCheckBox(const char *name, const QString &caption, bool checked);
    void wireReactions();

    void loadStored();
    void resetToDefaults();
    void okClicked();

    // Reactions of the choosers (also used by completeStartup and the reset).
    void selectSmileSet(const QString &text);
    void selectTheme(const QString &text);
    void selectFont(int index);
    void skinSwitched(bool on);

    // Chooser values put without their reactions.
    void putChooserText(QComboBox *box, const QString &text);
    void ensureFontsListed();

    OptionsReactions &m_reactions;
    ThemeEngine &m_themes;
    int m_pendingFontIndex = -1;
    bool m_fontsListed = false;
    bool m_saved = false;
};

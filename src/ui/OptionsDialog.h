#pragma once

#include "settings/Options.h"
#include "ui/NumberField.h"

#include <QDialog>

class OptionsController;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSlider;
class QStackedWidget;
class QVBoxLayout;
class UserOptions;

// "Настройки": a view of the user options. Made when first wanted, it fills its controls
// from the holder, and each edit of a control writes the holder at once, which puts it into
// effect; only the two port fields wait for "OK" to reach the endpoints. It holds nothing
// the rest of the program reads.
class OptionsDialog : public QDialog {
    Q_OBJECT
public:
    OptionsDialog(QWidget *parent, OptionsController &controller);
    ~OptionsDialog() override;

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
    QCheckBox *soundsBox, *privateMessageNoticeBox, *newUserNoticeBox, *joinLeaveBox;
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
    void fill();
    void wireEdits();
    void resetToDefaults();
    void okClicked();
    void enableSkinControls(bool on);

    // Chooser values put without their reactions.
    void putChooserText(QComboBox *box, const QString &text);
    void ensureFontsListed();

    OptionsController &m_controller;
    UserOptions &m_values;
    bool m_fontsListed = false;
};

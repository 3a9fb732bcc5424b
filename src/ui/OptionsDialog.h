#pragma once

#include "settings/Options.h"

#include <QAbstractSpinBox>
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

// A number field that keeps whatever digits are typed. Its value is the text read as a
// decimal integer; an empty text or one that is not a number reads as the lower bound. A
// limited field pulls its value back into the limits when it loses the focus (and when a
// value is put into it), never while the user types.
class NumberField : public QAbstractSpinBox {
    Q_OBJECT
public:
    NumberField(int lowerBound, int upperBound, bool limited, QWidget *parent = nullptr);

    int value() const;
    void setValue(int value);
    // Puts text as if typed, without any check (for the reading rules, also in tests).
    void setText(const QString &text);

    int lowerBound() const { return m_lower; }
    int upperBound() const { return m_upper; }
    bool isLimited() const { return m_limited; }

Q_SIGNALS:
    // Every change of the text, typed or put.
    void changed();

protected:
    void focusOutEvent(QFocusEvent *event) override;
    StepEnabled stepEnabled() const override;
    void stepBy(int steps) override;
    QValidator::State validate(QString &input, int &pos) const override;
    void fixup(QString &input) const override;

private:
    int clampToLimits(int value) const;

    int m_lower;
    int m_upper;
    bool m_limited;
};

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
    QCheckBox *sCheckBox4, *sCheckBox14, *sCheckBox16, *sCheckBox15;
    NumberField *sSpinEdit2, *sSpinEdit3;
    // Page "Вид"
    QCheckBox *sCheckBox12;
    QComboBox *sComboBox1, *sFontComboBox1;
    QCheckBox *sCheckBox1;
    QComboBox *sComboBox2;
    QSlider *sTrackBar1, *sTrackBar2;
    // Page "Соединение"
    QCheckBox *sCheckBox6;
    QComboBox *ComboBox3;
    // Page "Контакты"
    QCheckBox *sCheckBox5, *sCheckBox9, *sCheckBox10;
    // Page "Уведомления"
    QCheckBox *CheckBox2, *sCheckBox13, *sCheckBox2;
    // Page "Передача файлов"
    QCheckBox *sCheckBox3, *sCheckBox11;
    NumberField *PortSendFileEdit, *PortFileEdit;
    QLineEdit *EditDefaultFile;
    // Page "Другое"
    QCheckBox *sCheckBox7;
    NumberField *sSpinEdit1;
    QCheckBox *sCheckBox8;
    // Frame
    QListWidget *ListPages;
    QStackedWidget *Pages;
    QPushButton *ButtonDefaults, *ButtonOK, *ButtonCancel;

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

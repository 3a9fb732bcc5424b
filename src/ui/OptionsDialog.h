#pragma once

#include "settings/OptionTable.h"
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

// "Настройки": a view of the user options. Made when first wanted, it lays out one control
// for each row of the table of options, fills them from the holder, and each edit of a
// control writes the holder at once, which puts it into effect; only the two port fields
// wait for "OK" to reach the endpoints. It holds nothing the rest of the program reads.
class OptionsDialog : public QDialog {
    Q_OBJECT
public:
    OptionsDialog(QWidget *parent, OptionsController &controller);
    ~OptionsDialog() override;

    void showPage(int index);

    // The control of an option.
    QCheckBox *checkBox(bool Options::*field) const;
    NumberField *numberField(int Options::*field) const;
    QSlider *slider(int Options::*field) const;
    QComboBox *chooser(QString Options::*field) const;
    QLineEdit *textField(QString Options::*field) const;
    QComboBox *fontChooser;
    // Frame
    QListWidget *pageList;
    QStackedWidget *pageStack;
    QPushButton *defaultsButton, *okButton, *cancelButton;

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *buildPage(option::Page page);
    QWidget *newPage(const QString &title, QVBoxLayout *&content);
    QWidget *newControl(const option::Row &row, QWidget *page);
    QComboBox *newFontChooser(QWidget *page);
    QWidget *control(const option::Field &field) const;
    void fill();
    void wireEdits();
    void resetToDefaults();
    void okClicked();

    // Chooser values put without their reactions.
    void putChooserText(QComboBox *box, const QString &text);
    void ensureFontsListed();

    OptionsController &m_controller;
    UserOptions &m_values;
    // One per row of the table, in its order.
    QList<QWidget *> m_controls;
    bool m_fontsListed = false;
};

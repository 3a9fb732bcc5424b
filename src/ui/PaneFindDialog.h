#pragma once

#include <QDialog>
#include <QTextDocument>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

// The modeless find dialog of a conversation pane: the search text, whole words, match case
// and the direction. It only asks; the pane searches. Kept between uses, so it remembers the
// last search.
class PaneFindDialog : public QDialog {
    Q_OBJECT
public:
    explicit PaneFindDialog(QWidget *parent);

    // Shows the dialog with its text selected, ready for a new search.
    void showForSearch();

    QString searchText() const;
    QTextDocument::FindFlags flags() const;

Q_SIGNALS:
    // "Найти далее".
    void findNext();

private:
    QLineEdit *m_text;
    QCheckBox *m_matchCase, *m_wholeWord;
    QRadioButton *m_up;
};

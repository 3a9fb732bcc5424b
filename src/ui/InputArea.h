#pragma once

#include <QList>
#include <QWidget>

class CompactBars;
class InputBox;
class QAction;
class QPushButton;
class QToolBar;
class QToolButton;
class SmilePictureSource;

namespace platform {
class KeyboardLayout;
}

// The bottom of the window: the tool bars (editing, emoticons, style, pane), the language
// buttons, the input box and "Отправить".
class InputArea : public QWidget {
    Q_OBJECT
public:
    explicit InputArea(QWidget *parent);

    // The language buttons show the layout's active language and switch it.
    void bindKeyboardLayout(platform::KeyboardLayout *layout);

    // The emoticons and the tools that work on the input box become usable.
    void enableTools();
    void insertSmile(int index);
    // Shows the set's pictures on the emoticon bar; "Не использовать" hides the bar.
    void chooseSmileSet(const QString &setName, SmilePictureSource &smiles);

    // The input box's text commands, shared by the tool bar and the menu "Функции".
    void addLine();
    void quoteText();
    void transliterate();
    // Repairs text typed in the wrong layout: with English active the Latin letters were
    // meant as Russian ones, otherwise the other way round.
    void recode();
    // The input language in force, as the buttons show it and "Перекодировать" goes by it.
    bool englishActive() const;

    QToolBar *editBar, *smileBar, *styleBar, *paneBar;
    QAction *addLineAction, *quoteAction, *translitAction, *recodeAction;
    QAction *boldAction, *italicAction, *underlineAction;
    QAction *findAction, *clearAction;
    QList<QAction *> smileActions; // by smile index
    QToolButton *russianButton, *englishButton;
    InputBox *input;
    QPushButton *sendButton;

protected:
    void changeEvent(QEvent *event) override;

private:
    void showLayout(const QString &layoutName);

    CompactBars *m_compactBars = nullptr;
    platform::KeyboardLayout *m_layout = nullptr;
};

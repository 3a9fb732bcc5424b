#pragma once

#include <QList>
#include <QWidget>

class InputBox;
class QAction;
class QPushButton;
class QToolBar;
class QToolButton;
class SmilePictureSource;

// The bottom of the window: the tool bars (editing, emoticons, style, pane), the language
// buttons, the input box and "Отправить".
class InputArea : public QWidget {
    Q_OBJECT
public:
    explicit InputArea(QWidget *parent);

    // The emoticons and the tools that work on the input box become usable.
    void enableTools();
    void insertSmile(int index);
    void addLine();
    // Shows the set's pictures on the emoticon bar; "Не использовать" hides the bar.
    void chooseSmileSet(const QString &setName, SmilePictureSource &smiles);

    QToolBar *editBar, *smileBar, *styleBar, *paneBar;
    QAction *addLineAction, *quoteAction, *translitAction, *recodeAction;
    QAction *boldAction, *italicAction, *underlineAction;
    QAction *findAction, *clearAction;
    QList<QAction *> smileActions;   // by smile index
    QToolButton *russianButton, *englishButton;
    InputBox *input;
    QPushButton *sendButton;
};

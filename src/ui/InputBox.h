#pragma once

#include <QPlainTextEdit>

// The multi-line input box. Key presses are reported before the key's character reaches
// the box; Enter (with or without Shift) sends and never leaves its line break behind;
// Ctrl+Enter adds a line.
class InputBox : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit InputBox(QWidget *parent = nullptr);

Q_SIGNALS:
    void keyWentDown(int key);
    void sendRequested();
    void addLineRequested();

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

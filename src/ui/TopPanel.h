#pragma once

#include <QFrame>

class QToolButton;

// The row of big buttons above the conversation, hidden unless the options show it. Each
// button has its picture above its caption, and the panel never lets a caption be cut: at the
// window's minimum width every caption still reads whole.
class TopPanel : public QFrame {
    Q_OBJECT
public:
    explicit TopPanel(QWidget *parent);

    QToolButton *connectButton, *disconnectButton, *informationButton, *settingsButton, *aboutButton, *exitButton;
};

#pragma once

#include <QFrame>

class QPushButton;

// The row of big buttons above the conversation, hidden unless the options show it.
class TopPanel : public QFrame {
    Q_OBJECT
public:
    explicit TopPanel(QWidget *parent);

    QPushButton *connectButton, *disconnectButton, *informationButton, *settingsButton, *aboutButton, *exitButton;
};

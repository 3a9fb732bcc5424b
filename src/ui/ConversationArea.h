#pragma once

#include <QWidget>

class ConversationLog;
class QLabel;
class QMenu;
class QProgressBar;
class QTabWidget;
class QToolButton;

// The left of the window: the status button with the ban marks and the own nick above, the
// public and the private pane, and the typing notice below.
class ConversationArea : public QWidget {
    Q_OBJECT
public:
    ConversationArea(QWidget *parent, QMenu *statusDropDown);

    void showStatus(const QString &status, int image);
    // Empty: no one is typing.
    void showTypingNotice(const QString &nick);
    // The public pane unless it is hidden behind the private tab.
    void focusVisiblePane();

    QToolButton *statusButton;
    QLabel *banIcon;
    QProgressBar *banProgress;
    QLabel *nickLabel;
    QToolButton *changeNickButton;
    QTabWidget *tabs;
    ConversationLog *publicPane, *privatePane;
    QLabel *typingIcon, *typingText;
    QLabel *informationLink;

Q_SIGNALS:
    void nickLabelDoubleClicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

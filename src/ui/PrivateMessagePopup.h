#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QFrame;
class QTimer;

// The private-message pop-up at the bottom right of the screen. It hides itself 4000 ms after
// it appeared; a message arriving meanwhile replaces the texts but not the deadline. A click
// anywhere on it brings the main window back and hides it.
class PrivateMessagePopup : public QWidget {
    Q_OBJECT
public:
    explicit PrivateMessagePopup(QWidget *parent = nullptr);

    // Sets the nick and the text and shows the pop-up without taking the focus.
    void showMessage(const QString &sender, const QString &text);

    // Run on a click: restore the application if minimised and show the main window.
    void setActivateMainWindow(std::function<void()> activate) { m_activateMainWindow = std::move(activate); }

    // Where the pop-up goes on a screen of this size.
    static QPoint placeFor(const QRect &screenGeometry);

    QFrame *panel;
    QLabel *picture;
    QLabel *nickLabel;
    QLabel *textLabel;
    QTimer *hideTimer;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void clicked();

    std::function<void()> m_activateMainWindow;
};

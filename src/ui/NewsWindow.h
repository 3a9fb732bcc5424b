#pragma once

#include <QDialog>

class QPlainTextEdit;
class QPushButton;

// "Новости сервера": the text the server pushes on the side connection. Modeless, so the main
// window stays usable; news arriving while it is shown replaces the text in place.
class NewsWindow : public QDialog {
    Q_OBJECT
public:
    explicit NewsWindow(QWidget *parent = nullptr);

    // Replaces the whole text and shows the window (without taking it out of the way of the
    // main window's input).
    void showNews(const QString &text);

protected:
    void showEvent(QShowEvent *event) override;

private:
    QPlainTextEdit *m_newsText; // MemoNews
    QPushButton *m_closeButton; // Button1
};

#pragma once

#include <QDialog>

class QLabel;
struct ClientState;

// "Сведения": the user's own connection facts. Other parts write the fields while it is
// hidden; the host name and the ban flag are taken afresh each time it is shown. Modal.
class InfoWindow : public QDialog {
    Q_OBJECT
public:
    // `state` (the main window's record, which outlives this window) is read on each show;
    // without one the two fields keep what prepareShow last put.
    explicit InfoWindow(QWidget *parent = nullptr, const ClientState *state = nullptr);

    void setClientState(const ClientState *state) { m_state = state; }

    void setNick(const QString &nick);
    void setId(const QString &id);
    void setConnection(const QString &host, const QString &port);
    // The figure after "Передано:", as the file transfer writes it.
    void setTransferred(const QString &count);
    // "Защита:": whether the connection is protected.
    void setProtection(const QString &text);

    // What the window does on its way from hidden to shown: "Хост:" of the user := host name,
    // "Бан чата:" := "да" / "нет".
    void prepareShow(const QString &hostName, bool banned);

protected:
    void showEvent(QShowEvent *event) override;

private:
    const ClientState *m_state;
    // "Пользователь"
    QLabel *m_nick;     // lnick
    QLabel *m_ban;      // lban
    QLabel *m_hostName; // labelhost
    QLabel *m_id;       // labelid
    // "Подключение"
    QLabel *m_serverHost;  // lhost
    QLabel *m_serverPort;  // lport
    QLabel *m_transferred; // BufLabel
    QLabel *m_protection;  // lprotection
};

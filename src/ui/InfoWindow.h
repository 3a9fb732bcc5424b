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
    void setTransferred(const QString &count);
    void setTransferred(qint64 count);

    // What the window does on its way from hidden to shown: "Хост:" of the user := host name,
    // "Бан чата:" := "да" / "нет".
    void prepareShow(const QString &hostName, bool banned);

    QLabel *lnick;
    QLabel *lban;
    QLabel *labelhost;
    QLabel *labelid;
    QLabel *lhost;
    QLabel *lport;
    QLabel *BufLabel;

protected:
    void showEvent(QShowEvent *event) override;

private:
    const ClientState *m_state;
};

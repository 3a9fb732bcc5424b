#pragma once

#include "directory/DirectoryDownload.h"
#include "directory/ServerList.h"
#include "protocol/KnownServers.h"

#include <QAbstractSpinBox>
#include <QDialog>
#include <QMessageBox>
#include <functional>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

// The port field: a number field with up and down arrows whose text is kept exactly as
// typed or stored, so that a stored "abc" is shown and handed back unchanged (the connect
// command reports it). The user can only type digits up to 65536.
class PortEdit : public QAbstractSpinBox {
    Q_OBJECT
public:
    static constexpr int kMinimum = 0;
    static constexpr int kMaximum = 65536;

    explicit PortEdit(QWidget *parent = nullptr);
    void setText(const QString &text); // programmatic: taken as it is
    QLineEdit *textField() const { return lineEdit(); }
    QValidator::State validate(QString &input, int &pos) const override;
    void stepBy(int steps) override;

protected:
    StepEnabled stepEnabled() const override;
};

// "Подключение": the modal dialog of the connect command. Created anew for every use; the
// caller reads hostText(), portText() and nickText() after exec(), whatever the result.
// "Обновить" runs a directory download, of which this dialog is the view.
class ConnectDialog : public QDialog, public DirectoryView {
    Q_OBJECT
public:
    // closeChatConnection: run by "Отмена" (and Esc) to close an open chat connection.
    // reportError: the application's top-level error display.
    // systemServer: the text of option SystemServer, asked at each "Обновить"; without it,
    // the default mirror.
    ConnectDialog(QWidget *parent, std::function<void()> closeChatConnection,
                  std::function<void(const QString &)> reportError, std::function<QString()> systemServer = {});
    ~ConnectDialog() override; // stores IP, Port and Nick unless closing already did

    QString hostText() const;
    QString portText() const;
    QString nickText() const;
    // What the note under the list says of the chosen server's protection.
    static constexpr QStringView kKnownProtectedNote =
        u"Этот сервер уже был доступен по защищённому соединению: без защиты программа подключится только с вашего согласия.";
    static constexpr QStringView kUnknownNote =
        u"Программа сначала попробует защищённое соединение (TLS 1.3).";
    static constexpr QStringView kNoSecurePortNote = u"У этого порта нет защищённой пары: соединение будет без защиты.";

    // The list's rows: column 0 carries the row's icon index under this role.
    static constexpr int IconIndexRole = Qt::UserRole + 1;
    // Replaces the list's rows; the row of the host and port fields, if any, is selected.
    void setServers(const QList<ServerEntry> &rows);

    // The download behind "Обновить" (test seam: its cache file and Internet query).
    DirectoryDownload &directory() { return *m_directory; }

    // Test seam: when set, boxes go here instead of a modal QMessageBox.
    static std::function<void(QMessageBox::Icon, const QString &caption, const QString &text)> messageBoxHook;

    // Handlers, callable from tests.
    void tick();                               // every 100 ms: the count and "Подключиться"
    void serverClicked(QTreeWidgetItem *item); // a row: its host and port into the fields
    void toggleManualEntry();                  // "Вручную..."
    void refreshDirectory();                   // "Обновить"
    void cancel();                             // "Отмена" and Esc
    void checkNick();                          // every change of the nick

    // DirectoryView
    void showDirectoryActivity(const DirectoryActivity &activity) override;
    void showCountText(const QString &text) override;
    void showServers(const QList<ServerEntry> &rows) override { setServers(rows); }
    void showInformation(const QString &caption, const QString &text) override;
    void showError(const QString &text) override { reportError(text); }

public Q_SLOTS:
    void done(int result) override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void buildControls();
    void updateProtectionNote();
    void loadStoredValues();
    void storeValuesOnce();
    void selectRowOfFields();
    void reportError(const QString &text);
    void showBox(QMessageBox::Icon icon, const QString &caption, const QString &text);

    QTreeWidget *m_serverList; // ListView1
    QLineEdit *m_hostField;    // Edit1
    PortEdit *m_portField;     // Edit2
    QLineEdit *m_nickField;    // Edit3
    QLabel *m_hostLabel;
    QLabel *m_portLabel;
    QLabel *m_countLabel; // Label1
    QPushButton *m_connectButton;
    QPushButton *m_cancelButton;
    QPushButton *m_refreshButton;
    QPushButton *m_manualButton;
    QProgressBar *m_busyBar;
    QLabel *m_protectionNote; // LabelProtection
    KnownServers m_knownServers;
    QTimer *m_tickTimer; // Timer1

    std::function<void()> m_closeChatConnection;
    std::function<void(const QString &)> m_reportError;
    std::function<QString()> m_systemServer;
    DirectoryDownload *m_directory;
    bool m_stored = false;
    bool m_centred = false;
};

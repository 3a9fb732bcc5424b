#pragma once

#include "directory/ServerList.h"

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
    void setText(const QString &text);   // programmatic: taken as it is
    QValidator::State validate(QString &input, int &pos) const override;
    void stepBy(int steps) override;

protected:
    StepEnabled stepEnabled() const override;
};

// "Подключение": the modal dialog of the connect command. Created anew for every use; the
// caller reads hostText(), portText() and nickText() after exec(), whatever the result.
class ConnectDialog : public QDialog {
    Q_OBJECT
public:
    // closeChatConnection: run by "Отмена" (and Esc) to close an open chat connection.
    // reportError: the application's top-level error display.
    ConnectDialog(QWidget *parent, std::function<void()> closeChatConnection,
           std::function<void(const QString &)> reportError);
    ~ConnectDialog() override;   // stores IP, Port and Nick unless closing already did

    QString hostText() const;
    QString portText() const;
    QString nickText() const;

    // The list's rows: column 0 carries the row's icon index under this role.
    static constexpr int IconIndexRole = Qt::UserRole + 1;
    // Replaces the list's rows.
    void setServers(const QList<ServerEntry> &rows);
    // Clears the list and fills it from a directory cache file; a missing file is told in
    // a box, a bad line through the top-level error display (rows before it stay).
    void fillListFromCache(const QString &path);

    // Test seam: when set, boxes go here instead of a modal QMessageBox.
    static std::function<void(QMessageBox::Icon, const QString &caption, const QString &text)> messageBoxHook;

    // Handlers, callable from tests.
    void Timer1Timer();
    void ListView1Click(QTreeWidgetItem *item);
    void ButtonManualClick();
    void ButtonCancelClick();
    void ButtonRefreshClick();
    void Edit3Change();
    void setBusy(bool busy);

    QTreeWidget *ListView1;
    QLineEdit *Edit1;
    PortEdit *Edit2;
    QLineEdit *Edit3;
    QLabel *LabelHost;
    QLabel *LabelPort;
    QLabel *LabelNick;
    QLabel *Label1;
    QPushButton *ButtonConnect;
    QPushButton *ButtonCancel;
    QPushButton *ButtonRefresh;
    QPushButton *ButtonManual;
    QProgressBar *ProgressBarBusy;
    QTimer *Timer1;

public Q_SLOTS:
    void done(int result) override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void buildControls();
    void loadStoredValues();
    void storeValuesOnce();
    void reportError(const QString &text);
    void showBox(QMessageBox::Icon icon, const QString &caption, const QString &text);

    std::function<void()> m_closeChatConnection;
    std::function<void(const QString &)> m_reportError;
    bool m_stored = false;
    bool m_centred = false;
};

#pragma once

#include "filetransfer/TransferView.h"

#include <QFrame>
#include <functional>
#include <type_traits>

class RefreshLimiter;
class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;

// The transfer panel `PanelSendFile`: the whole width of the main window, 41 px high,
// docked at the bottom, hidden at start. It shows what the transfer core reports and
// forwards the user's commands to it; it holds no state of the transfer.
//
// What belongs to the main window (its status line and status panel, the "Передано:"
// figure of "Сведения", the once-per-run notice that file transfer is unavailable) leaves
// as signals for the window to show.
class TransferPanel : public QFrame, public TransferView {
    Q_OBJECT
public:
    using FileChooser = std::function<QString(QWidget *parent)>;
    using BoxPresenter = std::function<void(QWidget *parent, BoxKind kind, const QString &text)>;
    using FolderOpener = std::function<void(const QString &folder)>;

    explicit TransferPanel(QWidget *parent = nullptr);

    // Connects the commands to the core. The core is given this panel as its view. A core that
    // is an object of its own ends the connections when it goes.
    template <class Core>
    void attach(Core &transfer)
    {
        QObject *context = this;
        if constexpr (std::is_base_of_v<QObject, Core>)
            context = &transfer;
        connect(this, &TransferPanel::fileChosen, context, [&transfer](const QString &path) { transfer.chooseFile(path); });
        connect(this, &TransferPanel::sendClicked, context, [&transfer] { transfer.send(); });
        connect(this, &TransferPanel::cancelClicked, context, [&transfer] { transfer.cancel(); });
        connect(this, &TransferPanel::closeClicked, context, [&transfer] { transfer.closePanel(); });
        connect(this, &TransferPanel::acceptClicked, context, [&transfer] { transfer.accept(); });
        connect(this, &TransferPanel::declineClicked, context, [&transfer] { transfer.decline(); });
        connect(this, &TransferPanel::openFolderClicked, context, [&transfer] { transfer.openReceivedFolder(); });
    }
    // The open-file dialog by default; tests and scripts may answer for it.
    void setFileChooser(FileChooser chooser) { m_chooser = std::move(chooser); }
    // A modal box with the application's title by default; the main window may route boxes
    // through its own queue.
    void setBoxPresenter(BoxPresenter presenter) { m_presenter = std::move(presenter); }
    // The desktop's file manager by default; tests may see what would be shown.
    void setFolderOpener(FolderOpener opener) { m_folderOpener = std::move(opener); }

    PanelMode mode() const { return m_mode; }

    // TransferView
    void setPanelMode(PanelMode mode) override;
    void setFileLabel(const QString &text) override;
    void setSize(const QString &label, const QString &hint) override;
    void setGauge(qint64 maximum, qint64 position) override;
    void setOfferText(const QString &text) override;
    void setStatusLine(const QString &text) override;
    void setStatusPanelVisible(bool visible) override;
    void messageBox(BoxKind kind, const QString &text) override;
    void transferredChanged(const QString &total) override;
    void transferUnavailable(const QString &why) override;
    void openFolder(const QString &folder) override;

    // The file label's click: the file dialog, then the choice goes to the core.
    void chooseFile();

Q_SIGNALS:
    void fileChosen(const QString &path);
    void sendClicked();
    void cancelClicked();
    void closeClicked();
    void acceptClicked();
    void declineClicked();
    void openFolderClicked();

    void statusLineChanged(const QString &text);
    void statusPanelVisibilityChanged(bool visible);
    void transferredTotalChanged(const QString &total);
    void unavailable(const QString &why);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void setHover(QLabel *label, bool hover);

    QLabel *m_fileCaption;
    QLabel *m_fileLabel; // FileEdit
    QLabel *m_sizeCaption;
    QLabel *m_sizeLabel;    // SizeLabel
    QProgressBar *m_gauge;  // ProgressGauge
    QToolButton *m_send;    // sSpeedButton6
    QToolButton *m_cancel;  // sSpeedButton2
    QLabel *m_close;        // sLabel2
    QLabel *m_offer;        // SaveFileLabel
    QPushButton *m_accept;  // sButton1
    QPushButton *m_decline; // sButton2
    QPushButton *m_openFolder;

    void showGauge();

    PanelMode m_mode = PanelMode::Hidden;
    qint64 m_gaugeMaximum = 0, m_gaugePosition = 0;
    RefreshLimiter *m_gaugeRefresh;
    FileChooser m_chooser;
    BoxPresenter m_presenter;
    FolderOpener m_folderOpener;
};

#pragma once

#include "protocol/Dispatch.h"

#include <QString>

// The panel's state as one value: hidden (its controls in the sender layout), or shown in
// one of its layouts. The recipient's side goes through three: the question, the file on
// its way, and the file in; or from the question to the answer "Отклонить".
enum class PanelMode { Hidden,
                       Sender,
                       Recipient,
                       Receiving,
                       Received,
                       Declined };

// What the transfer shows. The chat session implements it: the panel's part goes on to the
// transfer panel (which implements it too), the status line goes to the session's status
// strip and the boxes in turn with the session's others; tests fake it. A box may be modal:
// the transfer asks for it only from the event loop, never inside its own handling.
class TransferView {
public:
    virtual ~TransferView() = default;

    // Sender layout: gauge, "Отправить", "Отмена". Recipient: the offer text, "Принять",
    // "Отклонить". Receiving: gauge, "Отмена". Received: the offer text and "Открыть папку".
    // Declined: the offer text alone, nothing left to press but "x".
    // The file label is a choice of the file to send in the sender layout only. Hidden and
    // the sender layout empty the offer text.
    virtual void setPanelMode(PanelMode mode) = 0;
    virtual void setFileLabel(const QString &text) = 0;
    virtual void setSize(const QString &label, const QString &hint) = 0;
    virtual void setGauge(qint64 maximum, qint64 position) = 0;
    virtual void setOfferText(const QString &text) = 0;
    // The status strip's line and its panel (shown as the window's lowest element).
    virtual void setStatusLine(const QString &text) = 0;
    virtual void setStatusPanelVisible(bool visible) = 0;
    virtual void messageBox(BoxKind kind, const QString &text) = 0;
    // The new text after "Передано:" in "Сведения".
    virtual void transferredChanged(const QString &total) = 0;
    // File transfer cannot work (an endpoint did not open); said once per run.
    virtual void transferUnavailable(const QString &why) = 0;
    // Shows the folder in the desktop's file manager.
    virtual void openFolder(const QString &folder) = 0;
};

#pragma once

#include "protocol/Dispatch.h"

#include <QString>

// The panel's state as one value: hidden (its controls in the sender layout), or shown in
// one of its layouts. The recipient's side goes through three: the question, the file on
// its way, and the file in; or from the question to the answer "Отклонить".
enum class PanelMode { Hidden, Sender, Recipient, Receiving, Received, Declined };

// What the transfer shows. The transfer panel implements it (and passes on what belongs to
// the main window: the status line, the "Передано:" figure); tests fake it. A box may be
// modal: the transfer asks for it only from the event loop, never inside its own handling.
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
    // The main window's status line and its status panel (shown as the lowest element).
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

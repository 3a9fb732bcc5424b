#pragma once

#include "filetransfer/TransferRules.h"

#include <QString>
#include <functional>

// The settings the transfer reads at the moment it acts, so a change in the options
// dialog takes effect at once.
struct TransferOptions {
    bool files = false;                                              // `Files`, "Разрешить передачу файлов"
    bool acceptAlways = false;                                       // "Принимать всегда"
    QString defaultFileName = transfer::kDefaultFileName.toString(); // "Имя файла по умолчанию:"
    int dataPort = 1000;                                             // `PortFS`, "Порт для отправки файлов:": headers and data go there
    int ackPort = 1001;                                              // `PortFC`, "Порт для принятия файлов:": acknowledgements go there
};

// What the transfer needs from the chat session. The session implements it; tests fake it.
class TransferHost {
public:
    virtual ~TransferHost() = default;

    virtual QString ownNick() const = 0;
    // The host of the chat connection as the connection dialog gave it (name or address).
    virtual QString chatServerHost() const = 0;
    // The row selected in the user list; an empty nick when none is.
    virtual QString selectedNick() const = 0;
    virtual QString selectedAddress() const = 0;
    // The `Address` of the roster row of this nick; empty when nobody has it.
    virtual QString addressOf(const QString &nick) const = 0;
    // One unit on the main chat connection; a no-op while it is closed.
    virtual void sendMain(const QString &unit) = 0;
    // Calls `then` once what was sent on the main connection so far has left this machine
    // (at once when nothing waits or the connection is closed).
    virtual void afterMainSent(std::function<void()> then) = 0;
    virtual TransferOptions transferOptions() const = 0;
};

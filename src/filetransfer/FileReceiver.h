#pragma once

#include "filetransfer/PartialFile.h"

#include <QByteArrayView>
#include <QString>

// The receiving side's state machine, without sockets: a datagram in, what to do out.
// Consent comes first: a header is taken only after an offer to the own nick, and one offer
// covers one transfer. The file is written under a partial name and lands under its final
// name once it is complete and the user has pressed "Принять", in either order.
class FileReceiver {
public:
    struct Settings {
        bool filesAllowed = false; // option `Files`
        QString folder;            // where received files go
        QString fileName;          // "Имя файла по умолчанию:"
    };

    enum class Event {
        Dropped,      // nothing happened; no acknowledgement
        HeaderTaken,  // a transfer began
        FilesOff,     // header consumed, but receiving is switched off
        Written,      // one data datagram written: acknowledge it
        Completed,    // the last one (or a header of 0 packets): see landed / awaitingAccept
        Failed,       // the transfer ended with `error`; the partial file is gone
    };
    struct Outcome {
        Event event = Event::Dropped;
        bool acknowledge = false;
        QString landedAt;           // Completed and landed: the file's full path
        QString error;              // Failed, or Completed but the file could not land
        qint64 packets = 0;         // the count of this transfer
    };

    // An offer addressed to the own nick: what was under way is dropped and one new
    // transfer may begin.
    void offer();
    // "Принять": lands the file now if it is complete, otherwise once it is.
    Outcome accept();
    // "Отклонить", closing the panel, shutdown: the partial file is removed, the offer used up.
    void decline();
    // The transfer cannot go on (cancel, disconnect, silence): an incomplete file is removed;
    // a complete one keeps waiting for "Принять".
    void abandonIncomplete();

    Outcome datagram(QByteArrayView bytes, const Settings &settings);

    bool consented() const { return m_consent; }
    bool accepted() const { return m_accepted; }
    bool awaitingHeader() const { return m_awaitingHeader; }
    // A header was taken and the last packet has not come yet.
    bool receiving() const { return !m_awaitingHeader; }
    bool waitingForAccept() const { return m_complete; }
    // An offer taken, its file coming in, or the file complete and waiting for "Принять":
    // another offer now would throw it away.
    bool busy() const { return m_consent || m_complete || m_file.exists(); }
    qint64 expectedPackets() const { return m_expected; }
    qint64 receivedPackets() const { return m_received; }
    QString partialPath() const { return m_file.path(); }

private:
    Outcome header(QByteArrayView bytes, const Settings &settings);
    Outcome data(QByteArrayView bytes);
    Outcome complete();
    Outcome land();
    Outcome fail(const QString &error);
    void reset();

    PartialFile m_file;
    bool m_consent = false;
    bool m_accepted = false;
    bool m_awaitingHeader = true;
    bool m_complete = false;
    qint64 m_expected = 0;
    qint64 m_received = 0;
};

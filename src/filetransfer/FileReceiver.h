#pragma once

#include "filetransfer/PartialFile.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// The receiving side's state machine, without sockets: a datagram in, what to do out.
// Two consents come first. A header is taken only after an offer to the own nick, and one
// offer covers one transfer; and nothing of the file is written or acknowledged before the
// user's "Принять" (or "Принимать всегда"). The sender sends its first block unasked and
// then waits for its acknowledgement, so that block is held here until the answer, and no
// more of the file travels before it. The file is written under a partial name and lands
// under its final name once it is complete.
class FileReceiver {
public:
    struct Settings {
        QString folder;   // where received files go
        QString fileName; // "Имя файла по умолчанию:"
    };

    enum class Event {
        Dropped,     // nothing happened; no acknowledgement
        HeaderTaken, // the count is known; once accepted, the file is open
        Held,        // the first block came before "Принять": kept, not acknowledged
        Written,     // one data datagram written: acknowledge it
        Completed,   // the last one (or a header of 0 packets): the file landed at landedAt
        NotLanded,   // complete, but it could not take its final name (`error`); it waits for "Принять"
        Failed,      // the transfer ended with `error`; the partial file is gone
    };
    struct Outcome {
        Event event = Event::Dropped;
        bool acknowledge = false;
        QString landedAt;   // Completed: the file's full path
        QString error;      // Failed, NotLanded
        qint64 packets = 0; // the count of this transfer
        qint64 bytes = 0;   // Completed, NotLanded: the size of the file
    };

    // An offer addressed to the own nick: what was under way is dropped and one new
    // transfer may begin, once the user agrees.
    void offer();
    // "Принять": the file is made as soon as its count is known, and a block that came
    // first is written now and to be acknowledged. A file that could not land is tried again.
    Outcome accept(const Settings &settings);
    // "Отклонить", closing the panel, shutdown: the partial file is removed, the offer used up.
    void decline();
    // The transfer cannot go on (cancel, disconnect, silence): an incomplete file is removed;
    // a complete one that could not land keeps waiting for "Принять".
    void abandonIncomplete();

    Outcome datagram(QByteArrayView bytes, const Settings &settings);

    bool offered() const { return m_offered; }
    bool accepted() const { return m_accepted; }
    bool awaitingHeader() const { return m_awaitingHeader; }
    // A header was taken and the last packet has not come yet.
    bool receiving() const { return !m_awaitingHeader; }
    // The offer waits for the user's answer.
    bool awaitingAnswer() const { return m_offered && !m_accepted; }
    // A complete file that could not land.
    bool waitingForAccept() const { return m_complete; }
    // An offer taken, its file coming in, or a complete file that could not land: another
    // offer now would throw it away.
    bool busy() const { return m_offered || m_complete || m_file.exists(); }
    qint64 expectedPackets() const { return m_expected; }
    qint64 receivedPackets() const { return m_received; }
    // The block held until "Принять", in bytes; 0 when none is.
    qint64 heldBytes() const { return m_held.size(); }
    QString partialPath() const { return m_file.path(); }

private:
    Outcome header(QByteArrayView bytes, const Settings &settings);
    Outcome data(QByteArrayView bytes);
    Outcome openFile(const Settings &settings);
    Outcome complete();
    Outcome land();
    Outcome fail(const QString &error);
    void reset();

    PartialFile m_file;
    QByteArray m_held;
    bool m_offered = false;
    bool m_accepted = false;
    bool m_awaitingHeader = true;
    bool m_complete = false;
    qint64 m_expected = 0;
    qint64 m_received = 0;
};

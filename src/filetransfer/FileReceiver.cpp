#include "filetransfer/FileReceiver.h"

#include "filetransfer/TransferRules.h"

#include <QDir>
#include <QStorageInfo>

#include <utility>

void FileReceiver::reset()
{
    m_awaitingHeader = true;
    m_expected = 0;
    m_received = 0;
    m_held.clear();
}

void FileReceiver::offer()
{
    decline();
    m_offered = true;
}

void FileReceiver::decline()
{
    m_file.discard();
    m_complete = false;
    m_offered = false;
    m_accepted = false;
    reset();
}

void FileReceiver::abandonIncomplete()
{
    if (m_complete)
        return;
    m_file.discard();
    m_offered = false;
    m_accepted = false;
    reset();
}

FileReceiver::Outcome FileReceiver::accept(const Settings &settings)
{
    if (m_complete)
        return land();
    if (!m_offered || m_accepted)
        return {};
    m_accepted = true;
    // Before the header the file waits for its count; the header makes it.
    if (m_awaitingHeader)
        return {};
    const Outcome opened = openFile(settings);
    if (opened.event != Event::HeaderTaken || m_held.isEmpty())
        return opened;
    const QByteArray held = std::exchange(m_held, {});
    return data(held);
}

FileReceiver::Outcome FileReceiver::fail(const QString &error)
{
    m_file.discard();
    m_offered = false;
    m_accepted = false;
    reset();
    Outcome o;
    o.event = Event::Failed;
    o.error = error;
    return o;
}

FileReceiver::Outcome FileReceiver::datagram(QByteArrayView bytes, const Settings &settings)
{
    if (m_awaitingHeader)
        return header(bytes, settings);
    return data(bytes);
}

FileReceiver::Outcome FileReceiver::header(QByteArrayView bytes, const Settings &settings)
{
    if (!m_offered || m_complete)
        return {};
    const transfer::Header h = transfer::readHeader(bytes);
    // A void header keeps the header awaited; so does a datagram that is no header at all,
    // which would otherwise start a file that lacks its first block.
    if (h.kind != transfer::Header::Count)
        return {};
    m_expected = h.packets;
    m_received = 0;
    m_awaitingHeader = false;
    // The smallest file the count allows must fit: a huge count is refused at once rather
    // than when the disk is full, and the user is not asked about a file that cannot come.
    const qint64 least = m_expected == 0 ? 0 : (m_expected - 1) * transfer::kPacketSize + 1;
    const QStorageInfo disk(settings.folder);
    if (disk.isValid() && disk.bytesAvailable() >= 0 && least > disk.bytesAvailable())
        return fail(QStringLiteral("Файл не поместится на диске: объявлено %1 пакетов, свободно %2 байт.")
                        .arg(m_expected)
                        .arg(disk.bytesAvailable()));
    if (m_accepted)
        return openFile(settings);
    Outcome o;
    o.event = Event::HeaderTaken;
    o.packets = m_expected;
    return o;
}

FileReceiver::Outcome FileReceiver::openFile(const Settings &settings)
{
    if (const platform::Result<> created = m_file.create(settings.folder, transfer::receivedFileName(settings.fileName));
        !created)
        return fail(created.error());
    if (m_expected == 0)
        return complete();
    Outcome o;
    o.event = Event::HeaderTaken;
    o.packets = m_expected;
    return o;
}

FileReceiver::Outcome FileReceiver::data(QByteArrayView bytes)
{
    if (!m_accepted) {
        // The sender waits for this block's acknowledgement before it sends another, so one
        // block is all that can come before the answer; anything more is not of this transfer.
        if (!m_offered || m_expected == 0 || !m_held.isEmpty())
            return {};
        m_held = bytes.toByteArray();
        Outcome o;
        o.event = Event::Held;
        o.packets = m_expected;
        return o;
    }
    if (!m_file.isOpen())
        return {};
    if (const platform::Result<> appended = m_file.append(bytes); !appended)
        return fail(appended.error());
    ++m_received;
    if (m_received == m_expected) {
        Outcome o = complete();
        o.acknowledge = o.event != Event::Failed;
        return o;
    }
    Outcome o;
    o.event = Event::Written;
    o.acknowledge = true;
    o.packets = m_expected;
    return o;
}

FileReceiver::Outcome FileReceiver::complete()
{
    const qint64 packets = m_expected;
    const qint64 bytes = m_file.size();
    if (const platform::Result<> finished = m_file.finish(); !finished)
        return fail(finished.error());
    // The offer is used up; whatever else comes is taken as the next header.
    m_offered = false;
    m_complete = true;
    reset();
    Outcome o = land();
    o.packets = packets;
    o.bytes = bytes;
    return o;
}

FileReceiver::Outcome FileReceiver::land()
{
    Outcome o;
    const platform::Result<QString> landed = m_file.land();
    if (!landed) {
        o.event = Event::NotLanded;
        o.error = landed.error();
        return o;
    }
    o.event = Event::Completed;
    o.landedAt = *landed;
    m_complete = false;
    m_accepted = false;
    return o;
}

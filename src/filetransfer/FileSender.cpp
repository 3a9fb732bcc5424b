#include "filetransfer/FileSender.h"

#include "filetransfer/TransferRules.h"

#include <QDir>

namespace {
QString shown(const QFile &file) { return QDir::toNativeSeparators(file.fileName()); }
} // namespace

QString FileSender::start(const QString &path)
{
    stop();
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::ReadOnly))
        return QStringLiteral("Не удалось открыть файл \"%1\": %2").arg(shown(m_file), m_file.errorString());
    if (m_file.isSequential()) {
        m_file.close();
        return QStringLiteral("Файл \"%1\" нельзя передать: это не обычный файл.").arg(shown(m_file));
    }
    m_size = m_file.size();
    m_packets = transfer::packetCount(m_size);
    m_sent = 0;
    m_phase = Phase::Started;
    return {};
}

QByteArray FileSender::header() const { return transfer::headerDatagram(m_packets); }

QString FileSender::nextBlock(QByteArray &block)
{
    if (m_phase != Phase::Started || m_sent >= m_packets)
        return QStringLiteral("Нет пакета для передачи");
    const qint64 offset = m_sent * transfer::kPacketSize;
    const qint64 length = qMin(transfer::kPacketSize, m_size - offset);
    block.resize(length);
    qint64 got = 0;
    while (got < length) {
        const qint64 n = m_file.read(block.data() + got, length - got);
        if (n <= 0)
            break;
        got += n;
    }
    if (got != length) {
        const QString reason = got < 0 || m_file.error() != QFileDevice::NoError
                                   ? m_file.errorString()
                                   : QStringLiteral("файл стал короче во время передачи");
        const QString text = QStringLiteral("Не удалось прочитать файл \"%1\": %2").arg(shown(m_file), reason);
        stop();
        return text;
    }
    ++m_sent;
    m_phase = Phase::Waiting;
    return {};
}

FileSender::Permit FileSender::permit()
{
    if (m_phase != Phase::Waiting)
        return Permit::Ignored;
    if (m_sent < m_packets) {
        m_phase = Phase::Started; // one permission lets one block go
        return Permit::Next;
    }
    stop();
    return Permit::Finished;
}

FileSender::Permit FileSender::headerSent()
{
    if (m_phase != Phase::Started || m_sent != 0)
        return Permit::Ignored;
    if (m_packets > 0)
        return Permit::Next;
    stop();
    return Permit::Finished;
}

void FileSender::stop()
{
    if (m_file.isOpen())
        m_file.close();
    m_phase = Phase::Idle;
}

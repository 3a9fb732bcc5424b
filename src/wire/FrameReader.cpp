#include "wire/FrameReader.h"

#include <algorithm>
#include <cstring>

namespace frames {

namespace {

QString typeText(quint8 type) { return QStringLiteral("0x%1").arg(type, 2, 16, QLatin1Char('0')); }

} // namespace

QString FrameViolation::logText() const
{
    const QString at = QStringLiteral(" at byte %1").arg(streamOffset);
    switch (error) {
    case FrameError::ZeroLength:
        return QStringLiteral("frame of length 0") + at;
    case FrameError::TooLong:
        return QStringLiteral("frame of type %1 announces %2 payload bytes, over its limit")
                   .arg(typeText(type))
                   .arg(length - 1)
               + at;
    case FrameError::NotHelloFirst:
        return QStringLiteral("first frame is of type %1, not HELLO").arg(typeText(type)) + at;
    case FrameError::BadHello:
        return QStringLiteral("HELLO is not of the form \"ZRK2 <version> <features>\"") + at;
    case FrameError::RepeatedHello:
        return QStringLiteral("second HELLO") + at;
    case FrameError::CutAtClose:
        return QStringLiteral("stream closed inside a frame") + at;
    }
    return QStringLiteral("frame error") + at;
}

QString FrameViolation::userText() const
{
    switch (error) {
    case FrameError::ZeroLength:
        return QStringLiteral("получен кадр нулевой длины");
    case FrameError::TooLong:
        return QStringLiteral("получен кадр типа %1 длиннее допустимого").arg(typeText(type));
    case FrameError::NotHelloFirst:
    case FrameError::BadHello:
        return QStringLiteral("другая сторона не говорит на протоколе ZRK2");
    case FrameError::RepeatedHello:
        return QStringLiteral("повторное приветствие ZRK2");
    case FrameError::CutAtClose:
        return QStringLiteral("соединение оборвано посреди кадра");
    }
    return QStringLiteral("нарушение протокола");
}

FrameReader::FrameReader(Direction incoming)
    : m_incoming(incoming)
{
}

std::optional<FrameViolation> FrameReader::fail(FrameError error)
{
    FrameViolation v;
    v.error = error;
    if (m_headerFill >= kLengthBytes)
        v.length = readBigEndian32(m_header);
    if (m_headerFill == kHeaderBytes)
        v.type = quint8(m_header[kLengthBytes]);
    v.streamOffset = m_frameStart;
    m_failure = v;
    m_payload = QByteArray();
    m_headerFill = 0;
    return m_failure;
}

std::optional<FrameViolation> FrameReader::feed(QByteArrayView bytes, std::vector<Frame> &frames)
{
    if (m_failure)
        return m_failure;
    const char *at = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        if (m_headerFill < kHeaderBytes) {
            if (m_headerFill == 0)
                m_frameStart = m_streamOffset;
            const qsizetype take = std::min(left, kHeaderBytes - m_headerFill);
            std::memcpy(m_header + m_headerFill, at, size_t(take));
            m_headerFill += take;
            at += take;
            left -= take;
            m_streamOffset += quint64(take);
            // L = 0 has no type byte: whatever follows belongs to no frame.
            if (m_headerFill >= kLengthBytes && readBigEndian32(m_header) == 0)
                return fail(FrameError::ZeroLength);
            if (m_headerFill == kHeaderBytes)
                if (auto violation = headerComplete(frames))
                    return violation;
            continue;
        }
        if (m_skipRemaining > 0) {
            const qsizetype take = qsizetype(std::min<quint64>(quint64(left), m_skipRemaining));
            m_skipRemaining -= quint64(take);
            at += take;
            left -= take;
            m_streamOffset += quint64(take);
            if (m_skipRemaining == 0) {
                ++m_skippedFrames;
                m_headerFill = 0;
            }
            continue;
        }
        const qsizetype needed = m_payloadSize - m_payload.size();
        const qsizetype take = std::min(left, needed);
        // Grow as the bytes come, never past the frame: a peer that announces a large frame
        // and sends little of it costs only what it sent.
        const qsizetype wanted = m_payload.size() + take;
        if (m_payload.capacity() < wanted)
            m_payload.reserve(std::min(m_payloadSize, std::max(wanted, 2 * m_payload.capacity())));
        m_payload.append(at, take);
        at += take;
        left -= take;
        m_streamOffset += quint64(take);
        if (m_payload.size() == m_payloadSize)
            if (auto violation = frameComplete(frames))
                return violation;
    }
    return std::nullopt;
}

std::optional<FrameViolation> FrameReader::headerComplete(std::vector<Frame> &frames)
{
    m_type = quint8(m_header[kLengthBytes]);
    const quint64 payloadSize = quint64(readBigEndian32(m_header)) - 1;
    const bool hello = m_type == typeByte(FrameType::Hello);
    if (!m_hello && !hello)
        return fail(FrameError::NotHelloFirst);
    if (m_hello && hello)
        return fail(FrameError::RepeatedHello);
    const qsizetype limit = payloadLimit(m_type, m_incoming);
    if (limit < 0) {
        // Room for later versions: a frame this program does not know streams by unread.
        m_skipRemaining = payloadSize;
        if (m_skipRemaining == 0) {
            ++m_skippedFrames;
            m_headerFill = 0;
        }
        return std::nullopt;
    }
    if (payloadSize > quint64(limit))
        return fail(FrameError::TooLong);
    m_payloadSize = qsizetype(payloadSize);
    if (m_payloadSize == 0)
        return frameComplete(frames);
    return std::nullopt;
}

std::optional<FrameViolation> FrameReader::frameComplete(std::vector<Frame> &frames)
{
    if (m_type == typeByte(FrameType::Hello)) {
        m_hello = parseHello(m_payload);
        if (!m_hello)
            return fail(FrameError::BadHello);
    }
    frames.push_back(Frame{m_type, std::move(m_payload)});
    m_payload = QByteArray();
    m_payloadSize = 0;
    m_headerFill = 0;
    return std::nullopt;
}

std::optional<FrameViolation> FrameReader::finish()
{
    if (m_failure)
        return m_failure;
    if (m_headerFill > 0)
        return fail(FrameError::CutAtClose);
    return std::nullopt;
}

} // namespace frames

#pragma once

#include "wire/FramePayloads.h"
#include "wire/Frames.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>
#include <vector>

namespace frames {

// Why a peer's stream cannot be read any further. Each one closes the connection: a stream
// that broke a rule once has no frame boundary left to trust.
enum class FrameError {
    ZeroLength,    // L = 0: not even a type byte
    TooLong,       // a known type beyond its payload limit
    NotHelloFirst, // the first frame is not a HELLO (garbage, or another protocol)
    BadHello,      // a HELLO whose text is not "ZRK2 <version> <features>"
    RepeatedHello, // a second HELLO
    CutAtClose,    // the stream ended inside a frame
};

struct FrameViolation {
    FrameError error = FrameError::ZeroLength;
    quint8 type = 0;          // the frame's type byte, when it was read
    quint64 length = 0;       // the frame's length field, when it was read
    quint64 streamOffset = 0; // where in the stream the frame began

    // One line for the server's log: what broke, never the payload.
    QString logText() const;
    // The same for the user, in Russian.
    QString userText() const;
    friend bool operator==(const FrameViolation &, const FrameViolation &) = default;
};

// Reads the frames of one direction of a connection from bytes as they arrive, cut anywhere:
// one byte at a time, or many frames and a part of the next in one read. Whole frames come
// out in order; a partial one is kept for the next read, and nothing else is.
//
// Memory is bounded by the frame, not by the read: a frame is held only once its type is
// known and its length is within that type's limit, so the reader never holds more than
// kHeaderBytes + largestPayloadLimit(direction) bytes, whatever the peer announces. A frame
// of a type this program does not know (after the HELLOs) is passed over as it streams by,
// without being held, whatever its length.
//
// The rules: the first frame is a HELLO whose text parses, and there is one HELLO; L = 0,
// a known type past its limit, or an unknown type before the HELLO ends the stream. After a
// violation the reader takes nothing more; the owner logs the violation and closes.
class FrameReader {
public:
    explicit FrameReader(Direction incoming);

    // Reads `bytes`, appending each whole frame to `frames`. The frames before a violation are
    // sound and are still appended; the violation is returned (and again by every later call).
    std::optional<FrameViolation> feed(QByteArrayView bytes, std::vector<Frame> &frames);
    // The peer closed its side: a frame left unfinished is a violation.
    std::optional<FrameViolation> finish();

    // The peer's HELLO once it has come.
    const std::optional<Hello> &peerHello() const { return m_hello; }
    bool failed() const { return m_failure.has_value(); }
    // Memory held for the frame in progress (for tests and figures).
    qsizetype bufferedBytes() const { return m_headerFill + m_payload.capacity(); }
    quint64 skippedFrames() const { return m_skippedFrames; }

private:
    std::optional<FrameViolation> fail(FrameError error);
    std::optional<FrameViolation> headerComplete(std::vector<Frame> &frames);
    std::optional<FrameViolation> frameComplete(std::vector<Frame> &frames);

    Direction m_incoming;
    char m_header[kHeaderBytes] = {};
    qsizetype m_headerFill = 0;
    quint8 m_type = 0;
    qsizetype m_payloadSize = 0; // of the frame being held
    QByteArray m_payload;
    quint64 m_skipRemaining = 0; // bytes of an unknown frame still to pass over
    quint64 m_streamOffset = 0;  // of the next byte fed
    quint64 m_frameStart = 0;
    quint64 m_skippedFrames = 0;
    std::optional<Hello> m_hello;
    std::optional<FrameViolation> m_failure;
};

} // namespace frames

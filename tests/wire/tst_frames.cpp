#include "wire/FramePayloads.h"
#include "wire/FrameReader.h"
#include "wire/Frames.h"

#include "wire/Codec.h"

#include <QTest>

#include <vector>

using namespace frames;

Q_DECLARE_METATYPE(frames::Direction)
Q_DECLARE_METATYPE(frames::FrameError)

namespace {

QByteArray hello(const char *text = "ZRK2 1.7.7 files,history") { return encodeFrame(FrameType::Hello, QByteArrayView(text)); }

QByteArray header(quint32 length, quint8 type)
{
    QByteArray out;
    appendBigEndian32(out, length);
    out.append(char(type));
    return out;
}

// A stream with every kind of frame boundary the reader meets: a HELLO, units, an empty
// payload, a frame of a later version to pass over, a payload that holds what looks like a
// header, and binary file data.
QByteArray sampleStream()
{
    QByteArray s = hello();
    appendFrame(s, FrameType::Main, codec::encode(u"#MАнна;привет; | #M"));
    appendFrame(s, FrameType::Side, QByteArrayView("#JBob;Anna;MSG"));
    appendFrame(s, FrameType::Main, QByteArrayView());
    appendFrame(s, quint8(0x21), QByteArrayView("later version"));
    appendFrame(s, quint8(0x40), QByteArrayView());
    appendFrame(s, FrameType::Ping, QByteArray("\x00\x00\x00\x05\x02", 5));
    appendFrame(s, FrameType::FileData, formatFileData(7, 65536, QByteArray("\x00\xff\x00\x01", 4)));
    appendFrame(s, FrameType::Main, QByteArrayView("#E"));
    return s;
}

std::vector<Frame> sampleFrames()
{
    return {
        {typeByte(FrameType::Hello), "ZRK2 1.7.7 files,history"},
        {typeByte(FrameType::Main), codec::encode(u"#MАнна;привет; | #M")},
        {typeByte(FrameType::Side), "#JBob;Anna;MSG"},
        {typeByte(FrameType::Main), QByteArray()},
        {typeByte(FrameType::Ping), QByteArray("\x00\x00\x00\x05\x02", 5)},
        {typeByte(FrameType::FileData), formatFileData(7, 65536, QByteArray("\x00\xff\x00\x01", 4))},
        {typeByte(FrameType::Main), "#E"},
    };
}

// Feeds the stream cut at the given positions and then closes it.
struct ReadOutcome {
    std::vector<Frame> frames;
    std::optional<FrameViolation> violation;
    qsizetype mostBuffered = 0;
};
ReadOutcome readCut(const QByteArray &stream, const QList<qsizetype> &cuts, Direction way = Direction::ClientToServer)
{
    FrameReader reader(way);
    ReadOutcome out;
    qsizetype from = 0;
    QList<qsizetype> ends = cuts;
    ends.append(stream.size());
    for (const qsizetype end : ends) {
        out.violation = reader.feed(QByteArrayView(stream).sliced(from, end - from), out.frames);
        out.mostBuffered = std::max(out.mostBuffered, reader.bufferedBytes());
        from = end;
        if (out.violation)
            return out;
    }
    out.violation = reader.finish();
    return out;
}

} // namespace

class TestFrames : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void encoding_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty payload") << 2 << QByteArray() << QByteArray::fromHex("0000000102");
        QTest::newRow("unit") << 2 << QByteArray("#M") << QByteArray::fromHex("0000000302234d");
        QTest::newRow("length is big-endian") << 0x12 << QByteArray(0x1234, 'x')
                                              << QByteArray::fromHex("0000123512") + QByteArray(0x1234, 'x');
    }
    void encoding()
    {
        QFETCH(int, type);
        QFETCH(QByteArray, payload);
        QFETCH(QByteArray, bytes);
        QCOMPARE(encodeFrame(quint8(type), payload), bytes);
        QByteArray appended("prefix");
        appendFrame(appended, quint8(type), payload);
        QCOMPARE(appended, "prefix" + bytes);
    }

    // The same frames, in the same order, wherever the network cuts the stream: one cut at
    // every position, two cuts at every pair of positions, and one byte at a time.
    void everySplitGivesTheSameFrames()
    {
        const QByteArray stream = sampleStream();
        const std::vector<Frame> expected = sampleFrames();
        for (qsizetype i = 0; i <= stream.size(); ++i) {
            for (qsizetype j = i; j <= stream.size(); ++j) {
                const ReadOutcome got = readCut(stream, {i, j});
                if (got.violation || got.frames != expected)
                    QFAIL(qPrintable(QStringLiteral("cut at %1 and %2 read differently").arg(i).arg(j)));
            }
        }
        QList<qsizetype> everyByte;
        for (qsizetype i = 1; i < stream.size(); ++i)
            everyByte.append(i);
        const ReadOutcome bytewise = readCut(stream, everyByte);
        QVERIFY(!bytewise.violation);
        QVERIFY(bytewise.frames == expected);
    }

    void manyFramesInOneRead()
    {
        QByteArray stream = hello();
        std::vector<Frame> expected{{1, "ZRK2 1.7.7 files,history"}};
        for (int i = 0; i < 10000; ++i) {
            const QByteArray unit = "#M" + QByteArray::number(i) + ";text";
            appendFrame(stream, FrameType::Main, unit);
            expected.push_back({typeByte(FrameType::Main), unit});
        }
        FrameReader reader(Direction::ServerToClient);
        std::vector<Frame> frames;
        QVERIFY(!reader.feed(stream, frames));
        QVERIFY(frames == expected);
        QCOMPARE(reader.bufferedBytes(), 0);
        QVERIFY(!reader.finish());
        QCOMPARE(reader.peerHello()->features, (QStringList{QStringLiteral("files"), QStringLiteral("history")}));
    }

    void violations_data()
    {
        QTest::addColumn<Direction>("way");
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<FrameError>("error");
        QTest::addColumn<int>("framesBefore");
        QTest::addColumn<int>("offset");
        const auto c2s = Direction::ClientToServer;
        const auto s2c = Direction::ServerToClient;
        const QByteArray h = hello();
        const int hs = int(h.size());
        QTest::newRow("length 0 first") << c2s << QByteArray(4, '\0') << FrameError::ZeroLength << 0 << 0;
        QTest::newRow("length 0 later") << c2s << h + encodeFrame(2, "#M") + QByteArray(4, '\0') + "\x02"
                                        << FrameError::ZeroLength << 2 << hs + 7;
        QTest::newRow("HTTP instead of a HELLO") << c2s << QByteArray("GET / HTTP/1.1\r\n") << FrameError::NotHelloFirst << 0 << 0;
        QTest::newRow("TLS inside TLS") << c2s << QByteArray::fromHex("160301020001") << FrameError::NotHelloFirst << 0 << 0;
        QTest::newRow("unit before the HELLO") << c2s << encodeFrame(2, "#M") + h << FrameError::NotHelloFirst << 0 << 0;
        QTest::newRow("unknown type before the HELLO") << s2c << encodeFrame(0x21, "") + h << FrameError::NotHelloFirst << 0 << 0;
        QTest::newRow("reserved type 0 before the HELLO") << s2c << encodeFrame(0x00, "x") << FrameError::NotHelloFirst << 0 << 0;
        QTest::newRow("HELLO of another program") << c2s << encodeFrame(1, "HELO 1.0 x") << FrameError::BadHello << 0 << 0;
        QTest::newRow("empty HELLO") << c2s << encodeFrame(1, "") << FrameError::BadHello << 0 << 0;
        QTest::newRow("HELLO over its limit") << c2s << header(258, 1) << FrameError::TooLong << 0 << 0;
        QTest::newRow("second HELLO") << s2c << h + h << FrameError::RepeatedHello << 1 << hs;
        QTest::newRow("client unit over 64 KiB") << c2s << h + header(65538, 2) << FrameError::TooLong << 1 << hs;
        QTest::newRow("ping over 16") << s2c << h + header(18, 4) << FrameError::TooLong << 1 << hs;
        QTest::newRow("largest length") << s2c << h + header(0xFFFFFFFF, 2) << FrameError::TooLong << 1 << hs;
        QTest::newRow("cut in the length") << c2s << h + QByteArray("\x00\x00", 2) << FrameError::CutAtClose << 1 << hs;
        QTest::newRow("cut after the type") << c2s << h + header(3, 2) << FrameError::CutAtClose << 1 << hs;
        QTest::newRow("cut in the payload") << c2s << h + header(10, 2) + "#M" << FrameError::CutAtClose << 1 << hs;
        QTest::newRow("cut in the HELLO") << c2s << h.first(h.size() - 1) << FrameError::CutAtClose << 0 << 0;
        QTest::newRow("cut in a frame passed over") << c2s << h + header(100, 0x30) + "abc" << FrameError::CutAtClose << 1 << hs;
    }
    void violations()
    {
        QFETCH(Direction, way);
        QFETCH(QByteArray, stream);
        QFETCH(FrameError, error);
        QFETCH(int, framesBefore);
        QFETCH(int, offset);
        for (const qsizetype cut : {qsizetype(0), qsizetype(1), stream.size() / 2, stream.size() - 1}) {
            const ReadOutcome got = readCut(stream, {std::max<qsizetype>(cut, 0)}, way);
            QVERIFY(got.violation);
            QCOMPARE(got.violation->error, error);
            QCOMPARE(int(got.frames.size()), framesBefore);
            QCOMPARE(got.violation->streamOffset, quint64(offset));
            QVERIFY(!got.violation->logText().isEmpty());
            QVERIFY(!got.violation->userText().isEmpty());
        }
    }

    // After a violation nothing more is read: the stream has no boundary left to trust.
    void nothingIsReadAfterAViolation()
    {
        FrameReader reader(Direction::ClientToServer);
        std::vector<Frame> frames;
        const auto first = reader.feed(encodeFrame(2, "#M") + hello(), frames);
        QVERIFY(first);
        QVERIFY(reader.failed());
        QCOMPARE(reader.feed(hello() + encodeFrame(2, "#M"), frames), first);
        QCOMPARE(reader.finish(), first);
        QVERIFY(frames.empty());
        QCOMPARE(reader.bufferedBytes(), 0);
    }

    // Each known type at its limit passes and one byte over fails, the moment its header is
    // in: the reader never waits for (or holds) a payload it will refuse.
    void limits_data()
    {
        QTest::addColumn<Direction>("way");
        QTest::addColumn<int>("type");
        QTest::addColumn<qsizetype>("limit");
        const struct {
            FrameType type;
            qsizetype fromClient, fromServer;
        } rows[] = {
            {FrameType::Hello, 256, 256},
            {FrameType::Main, 64 * 1024, 8 * 1024 * 1024},
            {FrameType::Side, 64 * 1024, 64 * 1024},
            {FrameType::Ping, 16, 16},
            {FrameType::Pong, 16, 16},
            {FrameType::FileOffer, 1024, 1024},
            {FrameType::FileAnswer, 1024, 1024},
            {FrameType::FileData, 64 * 1024 + 16, 64 * 1024 + 16},
            {FrameType::FileCredit, 64, 64},
            {FrameType::FileEnd, 1024, 1024},
        };
        for (const auto &row : rows) {
            const QByteArray name = QByteArray::number(typeByte(row.type), 16);
            QTest::newRow("c2s " + name) << Direction::ClientToServer << int(typeByte(row.type)) << row.fromClient;
            QTest::newRow("s2c " + name) << Direction::ServerToClient << int(typeByte(row.type)) << row.fromServer;
        }
    }
    void limits()
    {
        QFETCH(Direction, way);
        QFETCH(int, type);
        QFETCH(qsizetype, limit);
        QCOMPARE(payloadLimit(quint8(type), way), limit);
        QVERIFY(limit <= largestPayloadLimit(way));
        const QByteArray start = type == 1 ? QByteArray() : hello();

        FrameReader over(way);
        std::vector<Frame> frames;
        const auto refused = over.feed(start + header(quint32(limit + 2), quint8(type)), frames);
        QVERIFY(refused);
        QCOMPARE(refused->error, FrameError::TooLong);
        QCOMPARE(refused->type, quint8(type));
        QCOMPARE(refused->length, quint64(limit + 2));

        // HELLO's payload must also parse: fill it with a long feature.
        QByteArray payload(limit, 'a');
        if (type == 1)
            payload.replace(0, 11, "ZRK2 1.7.7 ");
        FrameReader at(way);
        frames.clear();
        QVERIFY(!at.feed(start + encodeFrame(quint8(type), payload), frames));
        QCOMPARE(frames.back(), (Frame{quint8(type), payload}));
        QVERIFY(!at.finish());
    }

    // Frames of types this version does not know are passed over once the HELLOs are done,
    // whatever their length, without being held; the next frame reads as usual.
    void unknownTypesAfterHelloArePassedOver_data()
    {
        QTest::addColumn<int>("type");
        QTest::newRow("0x00") << 0x00;
        QTest::newRow("0x06") << 0x06;
        QTest::newRow("0x15") << 0x15;
        QTest::newRow("accounts 0x20") << 0x20;
        QTest::newRow("0x3F") << 0x3F;
        QTest::newRow("cluster 0x40") << 0x40;
        QTest::newRow("0xFF") << 0xFF;
    }
    void unknownTypesAfterHelloArePassedOver()
    {
        QFETCH(int, type);
        const qsizetype skipped = 20 * 1024 * 1024; // beyond every limit of either direction
        FrameReader reader(Direction::ClientToServer);
        std::vector<Frame> frames;
        QVERIFY(!reader.feed(hello() + header(quint32(skipped + 1), quint8(type)), frames));
        const QByteArray chunk(1024 * 1024, '\x01');
        for (qsizetype sent = 0; sent < skipped; sent += chunk.size()) {
            QVERIFY(!reader.feed(chunk, frames));
            QVERIFY(reader.bufferedBytes() <= kHeaderBytes);
        }
        QVERIFY(!reader.feed(encodeFrame(quint8(type), "") + encodeFrame(2, "#Mafter"), frames));
        QCOMPARE(int(frames.size()), 2);
        QCOMPARE(frames.back(), (Frame{2, "#Mafter"}));
        QCOMPARE(reader.skippedFrames(), quint64(2));
        QVERIFY(!reader.finish());
    }

    // A peer that announces a long frame and sends a little of it costs what it sent.
    void memoryFollowsTheBytesNotTheAnnouncement()
    {
        FrameReader reader(Direction::ServerToClient);
        std::vector<Frame> frames;
        QVERIFY(!reader.feed(hello() + header(8 * 1024 * 1024 + 1, 2) + "#U", frames));
        QVERIFY(reader.bufferedBytes() <= kHeaderBytes + 2);
        const QByteArray chunk(100 * 1000, 'x');
        qsizetype fed = 2;
        while (fed + chunk.size() < 8 * 1024 * 1024) {
            QVERIFY(!reader.feed(chunk, frames));
            fed += chunk.size();
            QVERIFY(reader.bufferedBytes() <= kHeaderBytes + 8 * 1024 * 1024);
        }
        QVERIFY(!reader.feed(QByteArray(8 * 1024 * 1024 - fed, 'y'), frames));
        QCOMPARE(int(frames.size()), 2);
        QCOMPARE(frames.back().payload.size(), 8 * 1024 * 1024);
        QCOMPARE(reader.bufferedBytes(), 0);
    }

    void closeAtABoundaryIsClean()
    {
        FrameReader untouched(Direction::ClientToServer);
        QVERIFY(!untouched.finish());
        FrameReader reader(Direction::ClientToServer);
        std::vector<Frame> frames;
        QVERIFY(!reader.feed(hello() + encodeFrame(3, "#Y"), frames));
        QVERIFY(!reader.finish());
    }

    // The log line says what broke and where, never what the peer wrote.
    void logTextHoldsNoPayload()
    {
        FrameReader reader(Direction::ClientToServer);
        std::vector<Frame> frames;
        const auto v = reader.feed(encodeFrame(1, "password=hunter2"), frames);
        QVERIFY(v);
        QCOMPARE(v->error, FrameError::BadHello);
        QVERIFY(!v->logText().contains(QStringLiteral("hunter2")));
        QVERIFY(!v->userText().contains(QStringLiteral("hunter2")));
    }

    void securePort_data()
    {
        QTest::addColumn<int>("chat");
        QTest::addColumn<int>("secure");
        QTest::newRow("default") << 2009 << 2019;
        QTest::newRow("highest that fits") << 65525 << 65535;
        QTest::newRow("past the last port") << 65526 << -1;
        QTest::newRow("no port") << 0 << -1;
    }
    void securePort()
    {
        QFETCH(int, chat);
        QFETCH(int, secure);
        const std::optional<quint16> port = securePortFor(quint16(chat));
        QCOMPARE(port ? int(*port) : -1, secure);
    }

    // --- payloads ---

    void helloTexts_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QStringList>("features");
        QTest::newRow("features") << QByteArray("ZRK2 1.7.7 files,history,accounts") << true << QStringLiteral("1.7.7")
                                  << QStringList{QStringLiteral("files"), QStringLiteral("history"), QStringLiteral("accounts")};
        QTest::newRow("one feature") << QByteArray("ZRK2 2.0 files") << true << QStringLiteral("2.0") << QStringList{QStringLiteral("files")};
        QTest::newRow("empty list") << QByteArray("ZRK2 1.7.7 ") << true << QStringLiteral("1.7.7") << QStringList{};
        QTest::newRow("no list") << QByteArray("ZRK2 1.7.7") << true << QStringLiteral("1.7.7") << QStringList{};
        QTest::newRow("unknown feature kept") << QByteArray("ZRK2 9 x-new") << true << QStringLiteral("9") << QStringList{QStringLiteral("x-new")};
        QTest::newRow("no version") << QByteArray("ZRK2 ") << false << QString() << QStringList{};
        QTest::newRow("magic alone") << QByteArray("ZRK2") << false << QString() << QStringList{};
        QTest::newRow("two blanks") << QByteArray("ZRK2  1.7.7 files") << false << QString() << QStringList{};
        QTest::newRow("blank in the list") << QByteArray("ZRK2 1.7.7 files history") << false << QString() << QStringList{};
        QTest::newRow("empty feature") << QByteArray("ZRK2 1.7.7 files,,history") << false << QString() << QStringList{};
        QTest::newRow("trailing comma") << QByteArray("ZRK2 1.7.7 files,") << false << QString() << QStringList{};
        QTest::newRow("other magic") << QByteArray("ZRK1 1.7.7 files") << false << QString() << QStringList{};
        QTest::newRow("lower case") << QByteArray("zrk2 1.7.7 files") << false << QString() << QStringList{};
        QTest::newRow("control character") << QByteArray("ZRK2 1.7.7\n files") << false << QString() << QStringList{};
        QTest::newRow("8-bit") << QByteArray("ZRK2 1.7.7 f\xe9") << false << QString() << QStringList{};
        QTest::newRow("over the limit") << QByteArray("ZRK2 1 ") + QByteArray(250, 'a') << false << QString() << QStringList{};
    }
    void helloTexts()
    {
        QFETCH(QByteArray, payload);
        QFETCH(bool, valid);
        QFETCH(QString, version);
        QFETCH(QStringList, features);
        const std::optional<Hello> h = parseHello(payload);
        QCOMPARE(h.has_value(), valid);
        if (!valid)
            return;
        QCOMPARE(h->version, version);
        QCOMPARE(h->features, features);
        QCOMPARE(parseHello(*formatHello(*h)), h);
    }

    void helloFormat()
    {
        QCOMPARE(formatHello({QStringLiteral("1.7.7"), {QStringLiteral("files"), QStringLiteral("history")}}),
                 QByteArray("ZRK2 1.7.7 files,history"));
        QCOMPARE(formatHello({QStringLiteral("1.7.7"), {}}), QByteArray("ZRK2 1.7.7"));
        QVERIFY(!formatHello({QStringLiteral("1 7"), {}}));
        QVERIFY(!formatHello({QStringLiteral("1.7.7"), {QStringLiteral("a,b")}}));
        QVERIFY(!formatHello({QStringLiteral("1.7.7"), {QString()}}));
        QVERIFY(!formatHello({QStringLiteral("1.7.7"), {QString(300, u'a')}}));
        QVERIFY(!formatHello({QStringLiteral("версия"), {}}));
    }

    void counts_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<quint64>("value");
        QTest::newRow("zero") << QByteArray("0") << true << quint64(0);
        QTest::newRow("number") << QByteArray("1048576") << true << quint64(1048576);
        QTest::newRow("largest") << QByteArray("18446744073709551615") << true << quint64(18446744073709551615ULL);
        QTest::newRow("one past the largest") << QByteArray("18446744073709551616") << false << quint64(0);
        QTest::newRow("21 digits") << QByteArray("100000000000000000000") << false << quint64(0);
        QTest::newRow("leading zero") << QByteArray("01") << false << quint64(0);
        QTest::newRow("sign") << QByteArray("+1") << false << quint64(0);
        QTest::newRow("minus") << QByteArray("-1") << false << quint64(0);
        QTest::newRow("blank") << QByteArray(" 1") << false << quint64(0);
        QTest::newRow("empty") << QByteArray() << false << quint64(0);
        QTest::newRow("hex") << QByteArray("0x10") << false << quint64(0);
    }
    void counts()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, valid);
        QFETCH(quint64, value);
        const std::optional<quint64> got = parseCount(text);
        QCOMPARE(got.has_value(), valid);
        if (valid)
            QCOMPARE(*got, value);
    }

    void offers_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<bool>("valid");
        QTest::newRow("offer") << codec::encode(u"17|Борис|отчёт.pdf|1048576|") << true;
        QTest::newRow("empty file") << QByteArray("1|Bob|a|0|") << true;
        QTest::newRow("a field missing") << QByteArray("1|Bob|a|") << false;
        QTest::newRow("a field too many") << QByteArray("1|Bob|a|5|x|") << false;
        QTest::newRow("no final bar") << QByteArray("1|Bob|a|5") << false;
        QTest::newRow("text after the last bar") << QByteArray("1|Bob|a|5|x") << false;
        QTest::newRow("empty nick") << QByteArray("1||a|5|") << false;
        QTest::newRow("empty name") << QByteArray("1|Bob||5|") << false;
        QTest::newRow("id not a number") << QByteArray("x|Bob|a|5|") << false;
        QTest::newRow("negative size") << QByteArray("1|Bob|a|-5|") << false;
        QTest::newRow("size past 64 bits") << QByteArray("1|Bob|a|18446744073709551616|") << false;
        QTest::newRow("over the limit") << QByteArray("1|Bob|") + QByteArray(1020, 'a') + "|5|" << false;
    }
    void offers()
    {
        QFETCH(QByteArray, payload);
        QFETCH(bool, valid);
        const std::optional<FileOffer> offer = parseFileOffer(payload);
        QCOMPARE(offer.has_value(), valid);
        if (valid)
            QCOMPARE(formatFileOffer(*offer), payload);
    }

    void offerFields()
    {
        const FileOffer offer{17, QStringLiteral("Борис"), QStringLiteral("отчёт.pdf"), 1048576};
        QCOMPARE(formatFileOffer(offer), codec::encode(u"17|Борис|отчёт.pdf|1048576|"));
        QCOMPARE(parseFileOffer(*formatFileOffer(offer)), offer);
        QVERIFY(!formatFileOffer({1, QStringLiteral("Bo|b"), QStringLiteral("a"), 1}));
        QVERIFY(!formatFileOffer({1, QStringLiteral("Bob"), QStringLiteral("a|b"), 1}));
        QVERIFY(!formatFileOffer({1, QStringLiteral("Bob"), QStringLiteral("漢字"), 1}));
        QVERIFY(!formatFileOffer({1, QString(), QStringLiteral("a"), 1}));
    }

    void answersCreditsEnds()
    {
        QCOMPARE(formatFileAnswer({5, true}), QByteArray("5|accept|"));
        QCOMPARE(formatFileAnswer({5, false}), QByteArray("5|decline|"));
        QCOMPARE(parseFileAnswer("5|accept|"), (FileAnswer{5, true}));
        QCOMPARE(parseFileAnswer("5|decline|"), (FileAnswer{5, false}));
        QVERIFY(!parseFileAnswer("5|Accept|"));
        QVERIFY(!parseFileAnswer("5|yes|"));
        QVERIFY(!parseFileAnswer("5|accept"));

        QCOMPARE(formatFileCredit({5, 1048576}), QByteArray("5|1048576|"));
        QCOMPARE(parseFileCredit("5|1048576|"), (FileCredit{5, 1048576}));
        QVERIFY(!parseFileCredit("5|1.5|"));
        QVERIFY(!parseFileCredit("5||"));

        const QByteArray digest = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
        const QByteArray done = "5|done|000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f|";
        QCOMPARE(formatFileEnd({5, true, digest, {}}), done);
        QCOMPARE(parseFileEnd(done), (FileEnd{5, true, digest, {}}));
        QCOMPARE(parseFileEnd(done.toUpper().replace("DONE", "done")), (FileEnd{5, true, digest, {}}));
        QVERIFY(!parseFileEnd("5|done|0001|"));
        QVERIFY(!parseFileEnd("5|done|" + QByteArray(64, 'g') + "|"));
        QVERIFY(!formatFileEnd({5, true, QByteArray(31, 'x'), {}}));
        QCOMPARE(parseFileEnd(codec::encode(u"5|cancel|Отменено получателем|")),
                 (FileEnd{5, false, {}, QStringLiteral("Отменено получателем")}));
        QCOMPARE(parseFileEnd("5|cancel||"), (FileEnd{5, false, {}, {}}));
        QVERIFY(!parseFileEnd("5|stop|x|"));
        // Any reason may be given: it loses what would break the fields or the panel's line.
        QCOMPARE(formatFileEnd({5, false, {}, QStringLiteral("диск\r\nполон | a")}), codec::encode(u"5|cancel|дискполон  a|"));
        const QByteArray longReason = *formatFileEnd({5, false, {}, QString(5000, u'я')});
        QCOMPARE(parseFileEnd(longReason)->reason.size(), kMaxCancelReasonLength);
    }

    void fileData()
    {
        const QByteArray bytes("\x00\x01\xff", 3);
        const QByteArray payload = formatFileData(0x0102030405060708ULL, 0x1122334455667788ULL, bytes);
        QCOMPARE(payload, QByteArray::fromHex("01020304050607081122334455667788") + bytes);
        const std::optional<FileData> data = parseFileData(payload);
        QVERIFY(data);
        QCOMPARE(data->id, 0x0102030405060708ULL);
        QCOMPARE(data->offset, 0x1122334455667788ULL);
        QCOMPARE(data->bytes, QByteArrayView(bytes));
        QVERIFY(parseFileData(formatFileData(1, 2, QByteArray())));
        QVERIFY(!parseFileData(QByteArray(15, '\0')));
        QVERIFY(parseFileData(formatFileData(1, 2, QByteArray(kMaxFileDataBytes, 'x'))));
        QVERIFY(!parseFileData(formatFileData(1, 2, QByteArray(kMaxFileDataBytes + 1, 'x'))));
        QVERIFY(!parseFileData(formatFileData(1, ~quint64(0), QByteArray(1, 'x'))));
    }

    // Passwords travel as hex, so any character may be in one; the payloads read strictly.
    void accountPayloads()
    {
        const QByteArray password = QStringLiteral("пароль|с чертой\n").toUtf8();
        const QByteArray login = *formatAccountLogin({QStringLiteral("Анна"), password});
        QCOMPARE(login, codec::encode(u"Анна|") + password.toHex() + '|');
        QCOMPARE(parseAccountLogin(login), (AccountLogin{QStringLiteral("Анна"), password}));
        QCOMPARE(parseAccountRegister(*formatAccountRegister({password})), AccountRegister{password});
        QVERIFY(!formatAccountRegister({QByteArray()}));
        QVERIFY(!formatAccountRegister({QByteArray(kMaxPasswordBytes + 1, 'x')}));
        QVERIFY(formatAccountRegister({QByteArray(kMaxPasswordBytes, 'x')}));
        QVERIFY(!formatAccountLogin({QStringLiteral("a|b"), "x"}));
        QVERIFY(!formatAccountLogin({QString(), "x"}));
        const AccountAnswer answer{AccountRequest::Login, false, 4000, QStringLiteral("Неверный пароль.")};
        QCOMPARE(formatAccountAnswer(answer), codec::encode(u"login|refused|4000|Неверный пароль.|"));
        QCOMPARE(parseAccountAnswer(formatAccountAnswer(answer)), answer);
        QCOMPARE(parseAccountAnswer(formatAccountAnswer({AccountRequest::Register, true, 0, QStringLiteral("a|b\r\nc")}))->text,
                 QStringLiteral("abc"));
    }

    void accountPayloadsRefused_data()
    {
        QTest::addColumn<int>("kind"); // 0 register, 1 login, 2 answer
        QTest::addColumn<QByteArray>("payload");
        QTest::newRow("register: not hex") << 0 << QByteArray("zz|");
        QTest::newRow("register: odd digits") << 0 << QByteArray("abc|");
        QTest::newRow("register: empty") << 0 << QByteArray("|");
        QTest::newRow("register: no bar") << 0 << QByteArray("6162");
        QTest::newRow("register: too long") << 0 << QByteArray(2 * kMaxPasswordBytes + 2, 'a') + '|';
        QTest::newRow("register: more after it") << 0 << QByteArray("6162|x");
        QTest::newRow("login: no nick") << 1 << QByteArray("|6162|");
        QTest::newRow("login: one field") << 1 << QByteArray("anna|");
        QTest::newRow("login: three fields") << 1 << QByteArray("anna|6162|6162|");
        QTest::newRow("answer: unknown request") << 2 << QByteArray("logout|ok|0||");
        QTest::newRow("answer: unknown verdict") << 2 << QByteArray("login|maybe|0||");
        QTest::newRow("answer: signed retry") << 2 << QByteArray("login|ok|-1||");
        QTest::newRow("answer: leading zero") << 2 << QByteArray("login|ok|01||");
        QTest::newRow("answer: no text field") << 2 << QByteArray("login|ok|0|");
    }
    void accountPayloadsRefused()
    {
        QFETCH(int, kind);
        QFETCH(QByteArray, payload);
        const bool read = kind == 0   ? parseAccountRegister(payload).has_value()
                          : kind == 1 ? parseAccountLogin(payload).has_value()
                                      : parseAccountAnswer(payload).has_value();
        QVERIFY(!read);
    }

    // The numbers in front of a unit, and the unit exactly as it was, "|" and all.
    void storedMessagePayloads()
    {
        const QByteArray unit = codec::encode(u"#MАнна;1|2|3");
        const QByteArray numbered = formatNumbered(42, unit);
        QCOMPARE(numbered, QByteArray("42|") + unit);
        QCOMPARE(parseNumbered(numbered)->id, quint64(42));
        QCOMPARE(parseNumbered(numbered)->unit.toByteArray(), unit);
        const QByteArray missed = formatMissed(0, 1767225600, unit);
        QCOMPARE(parseMissed(missed)->time, quint64(1767225600));
        QCOMPARE(parseMissed(missed)->unit.toByteArray(), unit);
        QVERIFY(!parseNumbered("42|"));
        QVERIFY(!parseNumbered("x|#M"));
        QVERIFY(!parseMissed("1|#Ma;b"));
        QVERIFY(!parseNumbered(QByteArray("1|") + QByteArray(kMaxNumberedPayload, 'x')));
        QCOMPARE(parseReplay(formatReplay({7, 18446744073709551615ULL})), (Replay{7, 18446744073709551615ULL}));
        QVERIFY(!parseReplay("7|18446744073709551616|"));
        QVERIFY(!parseReplay("7|8|9|"));
        QVERIFY(!parseReplay("7|"));
        const MissedEnd end{9, 500, 500, 12};
        QCOMPARE(formatMissedEnd(end), QByteArray("9|500|500|12|"));
        QCOMPARE(parseMissedEnd(formatMissedEnd(end)), end);
        QVERIFY(!parseMissedEnd("9|500|500|"));
    }

    // A frame only the other end sends has no room this way: the reader closes on it.
    void oneWayTypes_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("fromClient");
        QTest::newRow("ACCOUNT_ANSWER from a client") << int(FrameType::AccountAnswer) << true;
        QTest::newRow("NUMBERED from a client") << int(FrameType::Numbered) << true;
        QTest::newRow("MISSED from a client") << int(FrameType::Missed) << true;
        QTest::newRow("ACCOUNT_LOGIN from the server") << int(FrameType::AccountLogin) << false;
        QTest::newRow("REPLAY from the server") << int(FrameType::Replay) << false;
    }
    void oneWayTypes()
    {
        QFETCH(int, type);
        QFETCH(bool, fromClient);
        FrameReader reader(fromClient ? Direction::ClientToServer : Direction::ServerToClient);
        std::vector<Frame> got;
        const auto violation = reader.feed(hello() + encodeFrame(quint8(type), "1|"), got);
        QVERIFY(violation);
        QCOMPARE(violation->error, FrameError::TooLong);
    }
};

QTEST_GUILESS_MAIN(TestFrames)
#include "tst_frames.moc"

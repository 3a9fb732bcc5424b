#include "filetransfer/TransferRules.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace transfer;

class TestTransferRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void packetCounts_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("packets");
        QTest::addColumn<QByteArray>("header");
        QTest::newRow("empty") << qint64(0) << qint64(0) << "count_buf:0#"_ba;
        QTest::newRow("one byte") << qint64(1) << qint64(1) << "count_buf:1#"_ba;
        QTest::newRow("one packet") << qint64(40000) << qint64(1) << "count_buf:1#"_ba;
        QTest::newRow("one more byte") << qint64(40001) << qint64(2) << "count_buf:2#"_ba;
        QTest::newRow("100000") << qint64(100000) << qint64(3) << "count_buf:3#"_ba;
        QTest::newRow("100 MB") << qint64(100) * 1024 * 1024 << qint64(2622) << "count_buf:2622#"_ba;
    }
    void packetCounts()
    {
        QFETCH(qint64, size);
        QFETCH(qint64, packets);
        QFETCH(QByteArray, header);
        QCOMPARE(packetCount(size), packets);
        QCOMPARE(headerDatagram(packetCount(size)), header);
    }

    // The size label rounds halves to the even neighbour; the hint is the exact quotient
    // in its shortest decimal form, with the separator it is given.
    void sizeTexts_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("hintComma");
        QTest::addColumn<QString>("hintPoint");
        QTest::newRow("0") << qint64(0) << u"0 Кб"_s << u"0 пакетов"_s << u"0 пакетов"_s;
        QTest::newRow("511") << qint64(511) << u"0 Кб"_s << u"0,012775 пакетов"_s << u"0.012775 пакетов"_s;
        QTest::newRow("512 half to even 0") << qint64(512) << u"0 Кб"_s << u"0,0128 пакетов"_s << u"0.0128 пакетов"_s;
        QTest::newRow("513") << qint64(513) << u"1 Кб"_s << u"0,012825 пакетов"_s << u"0.012825 пакетов"_s;
        QTest::newRow("1536 half to even 2") << qint64(1536) << u"2 Кб"_s << u"0,0384 пакетов"_s
                                             << u"0.0384 пакетов"_s;
        QTest::newRow("2560 half to even 2") << qint64(2560) << u"2 Кб"_s << u"0,064 пакетов"_s << u"0.064 пакетов"_s;
        QTest::newRow("3584 half to even 4") << qint64(3584) << u"4 Кб"_s << u"0,0896 пакетов"_s
                                             << u"0.0896 пакетов"_s;
        QTest::newRow("40000") << qint64(40000) << u"39 Кб"_s << u"1 пакетов"_s << u"1 пакетов"_s;
        QTest::newRow("40001") << qint64(40001) << u"39 Кб"_s << u"1,000025 пакетов"_s << u"1.000025 пакетов"_s;
        QTest::newRow("100 MB") << qint64(104857600) << u"102400 Кб"_s << u"2621,44 пакетов"_s
                                << u"2621.44 пакетов"_s;
        QTest::newRow("5 GB") << qint64(5) * 1024 * 1024 * 1024 << u"5242880 Кб"_s << u"134217,728 пакетов"_s
                              << u"134217.728 пакетов"_s;
    }
    void sizeTexts()
    {
        QFETCH(qint64, size);
        QFETCH(QString, label);
        QFETCH(QString, hintComma);
        QFETCH(QString, hintPoint);
        QCOMPARE(sizeLabel(size), label);
        QCOMPARE(sizeHint(size, u','), hintComma);
        QCOMPARE(sizeHint(size, u'.'), hintPoint);
    }

    // "Передано:" adds the packet counts of every chosen file exactly, however many.
    void transferredSum()
    {
        qint64 total = 0;
        for (qint64 size : {1536, 2560})
            total += packetMillionths(size);
        QCOMPARE(packetsText(total, u','), u"0,1024"_s);
        for (int i = 0; i < 1000; ++i)
            total += packetMillionths(1);
        QCOMPARE(packetsText(total, u','), u"0,1274"_s);
        total += packetMillionths(104857600);
        QCOMPARE(packetsText(total, u'.'), u"2621.5674"_s);
        QCOMPARE(packetsText(0, u','), u"0"_s);
    }

    void headers_data()
    {
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<int>("kind");
        QTest::addColumn<qint64>("packets");
        QTest::newRow("count") << "count_buf:3#"_ba << int(Header::Count) << qint64(3);
        QTest::newRow("zero") << "count_buf:0#"_ba << int(Header::Count) << qint64(0);
        QTest::newRow("leading zeros") << "count_buf:007#"_ba << int(Header::Count) << qint64(7);
        QTest::newRow("nine digits") << "count_buf:999999999#"_ba << int(Header::Count) << qint64(999999999);
        QTest::newRow("bytes after the hash") << "count_buf:12#garbage follows here"_ba << int(Header::Count)
                                              << qint64(12);
        QTest::newRow("hash past 20 bytes") << "count_buf:1234567890#"_ba << int(Header::Void) << qint64(0);
        QTest::newRow("no hash") << "count_buf:12"_ba << int(Header::Void) << qint64(0);
        QTest::newRow("empty count") << "count_buf:#"_ba << int(Header::Void) << qint64(0);
        QTest::newRow("negative") << "count_buf:-5#"_ba << int(Header::Void) << qint64(0);
        QTest::newRow("plus sign") << "count_buf:+5#"_ba << int(Header::Void) << qint64(0);
        QTest::newRow("letters") << "count_buf:1a#"_ba << int(Header::Void) << qint64(0);
        QTest::newRow("space") << "count_buf: 5#"_ba << int(Header::Void) << qint64(0);
        QTest::newRow("hex") << "count_buf:$1F#"_ba << int(Header::Void) << qint64(0);
        QTest::newRow("nul inside") << QByteArray("count_buf:1\0#", 13) << int(Header::Void) << qint64(0);
        QTest::newRow("other text") << "accept"_ba << int(Header::NotHeader) << qint64(0);
        QTest::newRow("upper case") << "COUNT_BUF:1#"_ba << int(Header::NotHeader) << qint64(0);
        QTest::newRow("empty") << QByteArray() << int(Header::NotHeader) << qint64(0);
        QTest::newRow("prefix cut") << "count_bu"_ba << int(Header::NotHeader) << qint64(0);
        QTest::newRow("data block") << QByteArray(40000, '\xff') << int(Header::NotHeader) << qint64(0);
    }
    void headers()
    {
        QFETCH(QByteArray, datagram);
        QFETCH(int, kind);
        QFETCH(qint64, packets);
        const Header h = readHeader(datagram);
        QCOMPARE(int(h.kind), kind);
        QCOMPARE(h.packets, packets);
    }

    void fileNames_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("second");
        QTest::newRow("default") << u"NEW_FILE.file"_s << u"NEW_FILE.file"_s << u"NEW_FILE (2).file"_s;
        QTest::newRow("no extension") << u"report"_s << u"report"_s << u"report (2)"_s;
        QTest::newRow("two dots") << u"a.tar.gz"_s << u"a.tar.gz"_s << u"a.tar (2).gz"_s;
        QTest::newRow("dot file") << u".hidden"_s << u".hidden"_s << u".hidden (2)"_s;
        QTest::newRow("folder climbing") << u"../../etc/passwd"_s << u"passwd"_s << u"passwd (2)"_s;
        QTest::newRow("absolute") << u"/tmp/x.bin"_s << u"x.bin"_s << u"x (2).bin"_s;
        QTest::newRow("empty") << QString() << u"NEW_FILE.file"_s << u"NEW_FILE (2).file"_s;
        QTest::newRow("dot dot") << u".."_s << u"NEW_FILE.file"_s << u"NEW_FILE (2).file"_s;
        QTest::newRow("folder only") << u"dir/"_s << u"NEW_FILE.file"_s << u"NEW_FILE (2).file"_s;
    }
    void fileNames()
    {
        QFETCH(QString, setting);
        QFETCH(QString, name);
        QFETCH(QString, second);
        QCOMPARE(receivedFileName(setting), name);
        QCOMPARE(numberedFileName(name, 1), name);
        QCOMPARE(numberedFileName(name, 2), second);
    }

    void statusTexts()
    {
        QCOMPARE(packetStatus(7, false), u"Передача пакета № 7"_s);
        QCOMPARE(packetStatus(1, true), u"Передача пакета № 1 — ждём согласия получателя"_s);
        QCOMPARE(senderLabel(u"Анна"_s), u"от Анна"_s);
        QCOMPARE(receivedText(u"NEW_FILE.file"_s), u"Файл получен: NEW_FILE.file"_s);
        QCOMPARE(packetCountHint(3), u"Пакетов: 3"_s);
        QCOMPARE(completedMessage(u"/data/NEW_FILE (2).file"_s),
                 u"Файл успешно передан!\nФайл сохранён: /data/NEW_FILE (2).file"_s);
    }

    // What the header alone tells the recipient: the most its blocks can hold, rounded up.
    void announcedSizes_data()
    {
        QTest::addColumn<qint64>("packets");
        QTest::addColumn<QString>("label");
        QTest::newRow("none") << qint64(0) << u"0 Кб"_s;
        QTest::newRow("one") << qint64(1) << u"до 40 Кб"_s;    // 39.06
        QTest::newRow("three") << qint64(3) << u"до 118 Кб"_s; // 117.19
        QTest::newRow("exact kilobytes") << qint64(128) << u"до 5000 Кб"_s;
        QTest::newRow("largest count") << qint64(999999999) << u"до 39062499961 Кб"_s;
    }
    void announcedSizes()
    {
        QFETCH(qint64, packets);
        QFETCH(QString, label);
        QCOMPARE(announcedSizeLabel(packets), label);
    }

    void activationFailures_data()
    {
        QTest::addColumn<QList<BindFailure>>("failures");
        QTest::addColumn<QString>("text");
        const QString privilege = u" Выберите на странице «Передача файлов» настроек порты от 1024 и выше, одинаковые у обеих "
                                  u"сторон передачи, или дайте программе это право: setcap cap_net_bind_service=+ep zarnik-client."_s;
        const QString inUse = u" другой программой. Выберите на странице «Передача файлов» настроек другие порты, одинаковые у "
                              u"обеих сторон передачи."_s;
        QTest::newRow("one privileged port")
            << QList<BindFailure>{{1000, BindError::AccessDenied, u"Permission denied"_s}}
            << u"Передача файлов недоступна. Порт 1000 ниже 1024: его открывает только программа с особым правом."_s + privilege;
        QTest::newRow("both privileged ports, one sentence")
            << QList<BindFailure>{{1000, BindError::AccessDenied, u"Permission denied"_s},
                                  {1001, BindError::AccessDenied, u"Permission denied"_s}}
            << u"Передача файлов недоступна. Порты 1000 и 1001 ниже 1024: их открывает только программа с особым правом."_s
                   + privilege;
        QTest::newRow("both taken")
            << QList<BindFailure>{{5000, BindError::AddressInUse, u"The bound address is already in use"_s},
                                  {5001, BindError::AddressInUse, u"The bound address is already in use"_s}}
            << u"Передача файлов недоступна. Порты 5000 и 5001 заняты"_s + inUse;
        // A high port refused for lack of rights has another cause than privileges: the
        // system's words are all there is to tell.
        QTest::newRow("other cause")
            << QList<BindFailure>{{5000, BindError::AccessDenied, u"x"_s}}
            << u"Передача файлов недоступна. Порт 5000 не открыт (x)."_s;
        QTest::newRow("nothing failed") << QList<BindFailure>{} << QString();
    }

    void activationFailures()
    {
        QFETCH(QList<BindFailure>, failures);
        QFETCH(QString, text);
        QCOMPARE(activationFailure(failures), text);
    }
};

QTEST_GUILESS_MAIN(TestTransferRules)
#include "tst_transferrules.moc"

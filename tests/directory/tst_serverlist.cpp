#include "directory/ServerList.h"

#include <QHostAddress>
#include <QTest>

Q_DECLARE_METATYPE(ServerEntry)

namespace {

ServerEntry row(const char *name, const char *host, const char *port, const char *online, int icon)
{
    return {QString::fromUtf8(name), QString::fromUtf8(host), QString::fromUtf8(port), QString::fromUtf8(online), icon};
}

QString describe(const QList<ServerEntry> &rows)
{
    QStringList out;
    for (const ServerEntry &r : rows)
        out << QStringLiteral("[%1|%2|%3|%4|%5]").arg(r.Name, r.Host, r.Port, r.Online).arg(r.Icon);
    return out.join(u' ');
}

} // namespace

class TestServerList : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void parse_data();
    void parse();
    void decodesWindows1251();
    void builtInRows();
    void reservedNicks_data();
    void reservedNicks();
    void countText();
};

void TestServerList::parse_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QList<ServerEntry>>("rows");
    QTest::addColumn<QString>("error");

    const ServerEntry local = serverlist::localNetwork();
    const ServerEntry a = row("A", "a.example", "2009", "24 часа", 0);
    const ServerEntry b = row("B", "192.0.2.7", "911", "14.00 - 19.00", 2);
    const QByteArray lineA = "A|a.example|2009|24 \xf7\xe0\xf1\xe0|0|"; // "24 часа"
    const QByteArray lineB = "B|192.0.2.7|911|14.00 - 19.00|2|";
    const QString noIcon = QStringLiteral("'' is not a valid integer value");

    QTest::newRow("empty file: only the local network") << QByteArray() << QList{local} << QString();
    QTest::newRow("text after the fifth field ignored")
        << QByteArray("Name|Host|Port|Online|3|Extra") << QList{row("Name", "Host", "Port", "Online", 3), local}
        << QString();
    QTest::newRow("no final bar: error, no local network")
        << QByteArray("Name|Host|Port|Online|3") << QList<ServerEntry>{} << noIcon;
    QTest::newRow("fewer than five fields") << QByteArray("Name|Host|") << QList<ServerEntry>{} << noIcon;
    QTest::newRow("icon not a number keeps earlier rows")
        << lineA + "\r\nC|h|1|o|x|\r\n" + lineB << QList{a} << QStringLiteral("'x' is not a valid integer value");
    QTest::newRow("icon beyond int") << QByteArray("C|h|1|o|99999999999|") << QList<ServerEntry>{}
                                     << QStringLiteral("'99999999999' is not a valid integer value");
    QTest::newRow("icon with a blank is not a number")
        << QByteArray("C|h|1|o| 1|") << QList<ServerEntry>{} << QStringLiteral("' 1' is not a valid integer value");
    QTest::newRow("two lines, CR LF, no final break") << lineA + "\r\n" + lineB << QList{a, b, local} << QString();
    QTest::newRow("lone LF") << lineA + "\n" + lineB + "\n"
                             << QList{a, b, local} << QString();
    QTest::newRow("lone CR") << lineA + "\r" + lineB + "\r" << QList{a, b, local} << QString();
    QTest::newRow("one final break harmless") << lineA + "\r\n"
                                              << QList{a, local} << QString();
    QTest::newRow("empty line in the middle stops there")
        << lineA + "\r\n\r\n" + lineB + "\r\n"
        << QList{a} << noIcon;
    QTest::newRow("empty line after the last break") << lineA + "\r\n\r\n"
                                                     << QList{a} << noIcon;
    QTest::newRow("LF CR is two breaks") << lineA + "\n\r" + lineB << QList{a} << noIcon;
    QTest::newRow("lone break only") << QByteArray("\r\n") << QList<ServerEntry>{} << noIcon;
    QTest::newRow("spaces kept")
        << QByteArray(" My chat | host.example |2009 | 24 |4|")
        << QList{row(" My chat ", " host.example ", "2009 ", " 24 ", 4), local} << QString();
    QTest::newRow("icon outside the picture set kept")
        << QByteArray("C|h|1|o|-1|\nD|h|1|o|+7|")
        << QList{row("C", "h", "1", "o", -1), row("D", "h", "1", "o", 7), local} << QString();
    QTest::newRow("empty fields but icon") << QByteArray("||||1|") << QList{row("", "", "", "", 1), local}
                                           << QString();
    // Control characters become spaces, in every field, as in the informer's caption.
    QTest::newRow("tab in the name") << QByteArray("My\tchat|h|2009|24|0|")
                                     << QList{row("My chat", "h", "2009", "24", 0), local} << QString();
    QTest::newRow("terminal escape in the host")
        << QByteArray("A|\x1b[31mevil.example|2009|24|0|")
        << QList{row("A", " [31mevil.example", "2009", "24", 0), local} << QString();
    QTest::newRow("NUL in the port") << QByteArray("A|h|20\x00"
                                                   "09|24|0|",
                                                   15)
                                     << QList{row("A", "h", "20 09", "24", 0), local} << QString();
    QTest::newRow("bell, backspace and DEL in the online text")
        << QByteArray("A|h|2009|\x07"
                      "24\x08\x7f|0|")
        << QList{row("A", "h", "2009", " 24  ", 0), local} << QString();
    // 0x98 has no letter in Windows-1251 and reads as the C1 control U+0098.
    QTest::newRow("C1 control") << QByteArray("A\x98"
                                              "B|h|2009|24|0|")
                                << QList{row("A B", "h", "2009", "24", 0), local} << QString();
    QTest::newRow("every field at once, blanks kept")
        << QByteArray(" \x01N\x1f | \x02H | \x03P | \x04O |3|")
        << QList{row("  N  ", "  H ", "  P ", "  O ", 3), local} << QString();
    QTest::newRow("control in the icon: the error shows a space")
        << QByteArray("A|h|2009|24|0|\r\nB|h|2009|24|\x1b"
                      "1|")
        << QList{row("A", "h", "2009", "24", 0)}
        << QStringLiteral("' 1' is not a valid integer value");
    QTest::newRow("Cyrillic untouched") << QByteArray("\xd7\xe0\xf2|h|2009|\xe2\xf1\xe5\xe3\xe4\xe0|1|")
                                        << QList{row("Чат", "h", "2009", "всегда", 1), local} << QString();
}

void TestServerList::parse()
{
    QFETCH(QByteArray, file);
    QFETCH(QList<ServerEntry>, rows);
    QFETCH(QString, error);
    const DirectoryParse got = parseDirectory(file);
    QCOMPARE(describe(got.rows), describe(rows));
    QVERIFY(got.rows == rows);
    QCOMPARE(got.error, error);
}

void TestServerList::decodesWindows1251()
{
    // "Чат Москвы|хост|2009|Нет данных|1|" in Windows-1251.
    const QByteArray file = "\xd7\xe0\xf2 \xcc\xee\xf1\xea\xe2\xfb|\xf5\xee\xf1\xf2|2009|"
                            "\xcd\xe5\xf2 \xe4\xe0\xed\xed\xfb\xf5|1|";
    const DirectoryParse got = parseDirectory(file);
    QCOMPARE(got.error, QString());
    QCOMPARE(got.rows.size(), 2);
    QCOMPARE(got.rows[0].Name, QStringLiteral("Чат Москвы"));
    QCOMPARE(got.rows[0].Host, QStringLiteral("хост"));
    QCOMPARE(got.rows[0].Online, QStringLiteral("Нет данных"));
    QCOMPARE(got.rows[0].Icon, 1);
    QCOMPARE(got.rows[1], serverlist::localNetwork());
}

void TestServerList::builtInRows()
{
    const ServerEntry local = serverlist::localNetwork();
    QCOMPARE(local.Name, QStringLiteral("Локальная сеть"));
    QCOMPARE(local.Host, QStringLiteral("localhost"));
    QCOMPARE(local.Port, QStringLiteral("2009"));
    QCOMPARE(local.Online, QStringLiteral("Нет данных"));
    QCOMPARE(local.Icon, 4);

    const QList<ServerEntry> rows = serverlist::builtInServers();
    QCOMPARE(rows.size(), 6);
    QCOMPARE(rows[0], local);
    const int icons[] = {4, 2, 3, 0, 0, 0};
    for (int i = 0; i < 6; ++i) {
        QCOMPARE(rows[i].Icon, icons[i]);
        QVERIFY(!rows[i].Name.isEmpty());
        QCOMPARE(rows[i].Port, QStringLiteral("2009"));
        QVERIFY(!rows[i].Online.isEmpty());
    }
    for (int i = 1; i < 6; ++i) {
        // Examples on documentation addresses, and marked as such.
        QCOMPARE(rows[i].Online, QStringLiteral("пример"));
        QHostAddress address;
        QVERIFY2(address.setAddress(rows[i].Host), qPrintable(rows[i].Host));
        QCOMPARE(address.protocol(), QAbstractSocket::IPv4Protocol);
    }
}

void TestServerList::reservedNicks_data()
{
    QTest::addColumn<QString>("nick");
    QTest::addColumn<bool>("reserved");
    for (const char *n : {"Admin", "Moderator", "Test [!]", "Server", "Zarnik Client", "ADMIN", "Moder", "MODER",
                          "MODERATOR", "SERVER"})
        QTest::newRow(n) << QString::fromLatin1(n) << true;
    for (const char *n : {"admin", "Admin ", " Admin", "Adminx", "Admi", "moderator", "Test", "Test [!] ", "server",
                          "zarnik client", "ZARNIK CLIENT", "MoDeR", ""})
        QTest::newRow(n[0] ? n : "(empty)") << QString::fromLatin1(n) << false;
}

void TestServerList::reservedNicks()
{
    QFETCH(QString, nick);
    QFETCH(bool, reserved);
    QCOMPARE(serverlist::isReservedNick(nick), reserved);
}

void TestServerList::countText()
{
    QCOMPARE(serverlist::countText(0), QStringLiteral("Всего серверов: 0"));
    QCOMPARE(serverlist::countText(6), QStringLiteral("Всего серверов: 6"));
    QCOMPARE(serverlist::countText(123), QStringLiteral("Всего серверов: 123"));
}

QTEST_GUILESS_MAIN(TestServerList)
#include "tst_serverlist.moc"

#include "protocol/SocketErrorText.h"
#include "sockets/ChatSocket.h"

#include <QAbstractSocket>
#include <QTest>

using namespace Qt::StringLiterals;

class TestSocketErrors : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void words_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("box");
        QTest::newRow("refused") << 10061 << u"Сервер не отвечает: соединение отклонено (10061)"_s;
        QTest::newRow("no such host") << 11001 << u"Сервер не найден (11001)"_s;
        QTest::newRow("timed out") << 10060 << u"Сервер не отвечает: время ожидания истекло (10060)"_s;
        QTest::newRow("no route") << 10065 << u"Сервер недоступен: нет пути по сети (10065)"_s;
        QTest::newRow("network unreachable") << 10051 << u"Сеть недоступна (10051)"_s;
        QTest::newRow("closed by the server") << 10054 << u"Сервер разорвал соединение (10054)"_s;
        QTest::newRow("local address taken") << 10048 << u"Адрес уже занят другой программой (10048)"_s;
        QTest::newRow("local address missing") << 10049 << u"Адрес недоступен на этом компьютере (10049)"_s;
        QTest::newRow("not allowed") << 10013 << u"Нет доступа к сети: система не разрешает соединение (10013)"_s;
        QTest::newRow("unknown code") << 12345 << u"Ошибка сетевого соединения (12345)"_s;
        QTest::newRow("negative") << -1 << u"Ошибка сетевого соединения (-1)"_s;
    }
    void words()
    {
        QFETCH(int, code);
        QFETCH(QString, box);
        QCOMPARE(socketerrors::message(code), box);
    }

    // What the socket of the chat connection reports is what the table knows: each failure a
    // user meets on connecting has words of its own, none falls to the catch-all.
    void everyReportedErrorHasWords_data()
    {
        QTest::addColumn<int>("qtError");
        const QAbstractSocket::SocketError errors[] = {
            QAbstractSocket::ConnectionRefusedError, QAbstractSocket::RemoteHostClosedError,
            QAbstractSocket::HostNotFoundError, QAbstractSocket::SocketAccessError,
            QAbstractSocket::SocketResourceError, QAbstractSocket::SocketTimeoutError,
            QAbstractSocket::NetworkError, QAbstractSocket::AddressInUseError,
            QAbstractSocket::SocketAddressNotAvailableError,
            QAbstractSocket::UnsupportedSocketOperationError, QAbstractSocket::UnknownSocketError};
        for (QAbstractSocket::SocketError e : errors)
            QTest::newRow(QByteArray::number(int(e)).constData()) << int(e);
    }
    void everyReportedErrorHasWords()
    {
        QFETCH(int, qtError);
        const int code = ChatSocket::classicErrorCode(qtError);
        QVERIFY2(socketerrors::isKnown(code), QByteArray::number(code).constData());
        QVERIFY(socketerrors::message(code).endsWith(u" (%1)"_s.arg(code)));
    }

    // Different failures read differently: a user can tell a wrong name from a stopped server.
    void wordsTellFailuresApart()
    {
        const int codes[] = {10061, 11001, 10060, 10065, 10054};
        QSet<QString> seen;
        for (int code : codes)
            seen.insert(socketerrors::describe(code));
        QCOMPARE(seen.size(), int(std::size(codes)));
        QVERIFY(!seen.contains(socketerrors::kUnknownError.toString()));
    }
};

QTEST_GUILESS_MAIN(TestSocketErrors)
#include "tst_socketerrors.moc"

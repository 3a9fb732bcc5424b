#include "protocol/BoxQueue.h"

#include <QTest>

class TestBoxQueue : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void oneBoxPerCaptionOthersWaitInOrder()
    {
        BoxQueue q;
        const BoxQueue::Box a{BoxKind::Information, QStringLiteral("Сообщение от Server"), QStringLiteral("1")};
        const BoxQueue::Box b{BoxKind::Information, QStringLiteral("Сообщение от Server"), QStringLiteral("2")};
        const BoxQueue::Box other{BoxKind::Error, QStringLiteral("Предупреждение"), QStringLiteral("w")};
        QVERIFY(q.admit(a));
        QVERIFY(!q.admit(b));
        QVERIFY(q.admit(other)); // another caption opens inside the first
        QCOMPARE(q.closed(a.caption)->text, QStringLiteral("2"));
        QVERIFY(!q.closed(a.caption));
        QVERIFY(q.admit(a)); // the caption is free again
    }

    void floodIsBounded()
    {
        BoxQueue q;
        const QString c = QStringLiteral("Zarnik Client");
        QVERIFY(q.admit({BoxKind::Plain, c, QStringLiteral("first")}));
        for (int i = 0; i < 1000; ++i)
            q.admit({BoxKind::Plain, c, QString::number(i)});
        QCOMPARE(q.waiting(c), BoxQueue::kMaxWaiting);
        // The newest ones are kept.
        int shown = 0;
        QString last;
        while (auto next = q.closed(c)) {
            last = next->text;
            ++shown;
        }
        QCOMPARE(shown, BoxQueue::kMaxWaiting);
        QCOMPARE(last, QStringLiteral("999"));
    }

    void repeatsOfTheLastWaitingBoxMerge()
    {
        BoxQueue q;
        const BoxQueue::Box e{BoxKind::Error, QStringLiteral("Zarnik Client"), QStringLiteral("Сервер не отвечает: соединение отклонено (10061)")};
        QVERIFY(q.admit(e));
        for (int i = 0; i < 50; ++i)
            QVERIFY(!q.admit(e));
        QCOMPARE(q.waiting(e.caption), 1);
    }
};

QTEST_GUILESS_MAIN(TestBoxQueue)
#include "tst_boxqueue.moc"

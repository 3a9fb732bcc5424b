// When the user list goes out, played on a clock of the test's own: a room whose users join,
// leave and change, and the moments each of them is sent the list.
#include "room/UserListSchedule.h"

#include <QtTest>

namespace {

constexpr qint64 kMiB = 1024 * 1024;

// One thing that happens in the room at a moment (ms).
struct Event {
    enum Kind { Join,
                Leave,
                Change,
                RowUpdate };
    qint64 atMs;
    Kind kind;
};

// The room around the schedule, as UserListBroadcast keeps it: each user with the version of
// the list it was last sent (0: none yet), and the timer at the schedule's wake. A timer due
// at the moment of an event fires after it; a join that finds the list due is sent it at once.
class Room {
public:
    explicit Room(qint64 listBytes) : listBytes_(listBytes) {}

    void play(const QList<Event> &events, qint64 untilMs)
    {
        for (const Event &e : events) {
            fireBefore(e.atMs);
            nowMs_ = e.atMs;
            switch (e.kind) {
            case Event::Join:
                users_.push_back(0);
                ++version_;
                schedule_.newcomerJoined();
                schedule_.changed(nowMs_, version_);
                if (schedule_.wakeMs() <= nowMs_)
                    broadcast();
                break;
            case Event::Leave:
                if (users_.back() == 0)
                    schedule_.newcomerLeft();
                users_.pop_back();
                ++version_;
                schedule_.changed(nowMs_, version_);
                break;
            case Event::Change:
                ++version_;
                schedule_.changed(nowMs_, version_);
                break;
            case Event::RowUpdate: // each client is sent the row itself; the list is not news
                ++version_;
                break;
            }
        }
        fireBefore(untilMs + 1);
    }

    // When the members were sent the list, and when the newcomers alone were.
    QList<qint64> memberLists, newcomerLists;

private:
    void fireBefore(qint64 ms)
    {
        while (schedule_.wakeMs() < ms) {
            nowMs_ = std::max(nowMs_, schedule_.wakeMs());
            broadcast();
        }
    }

    void broadcast()
    {
        const UserListSchedule::Due due = schedule_.due(nowMs_, version_);
        qint64 memberBytes = 0;
        if (due.newcomers) {
            for (quint64 &sent : users_) {
                if (sent != 0 && !due.members)
                    continue;
                if (sent != 0 && sent != version_)
                    memberBytes += listBytes_;
                sent = version_;
            }
            (due.members ? memberLists : newcomerLists) << nowMs_;
        }
        schedule_.sent(nowMs_, due, version_, memberBytes);
    }

    UserListSchedule schedule_{0};
    std::vector<quint64> users_;
    quint64 version_ = 1;
    qint64 nowMs_ = 0;
    qint64 listBytes_;
};

QList<Event> every(qint64 fromMs, qint64 toMs, qint64 stepMs, Event::Kind kind)
{
    QList<Event> events;
    for (qint64 t = fromMs; t <= toMs; t += stepMs)
        events << Event{t, kind};
    return events;
}

QList<qint64> times(qint64 fromMs, qint64 toMs, qint64 stepMs)
{
    QList<qint64> out;
    for (qint64 t = fromMs; t <= toMs; t += stepMs)
        out << t;
    return out;
}

} // namespace

class TestListSchedule : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void lists_data()
    {
        QTest::addColumn<QList<Event>>("events");
        QTest::addColumn<qint64>("listBytes");
        QTest::addColumn<QList<qint64>>("members");   // when everybody got the list
        QTest::addColumn<QList<qint64>>("newcomers"); // when the newcomers alone did
        const qint64 small = 1000;

        QTest::newRow("a join in a quiet room: at once")
            << QList<Event>{{5000, Event::Join}} << small << QList<qint64>{5000} << QList<qint64>{};
        QTest::newRow("a second join: the newcomer at the tick, the members once it is quiet")
            << QList<Event>{{5000, Event::Join}, {5030, Event::Join}} << small << QList<qint64>{5000, 5180}
            << QList<qint64>{5100};
        // Fifty joins in a second: the newcomers every tick, the members one list at the end.
        QTest::newRow("a burst of joins folded")
            << every(5000, 5980, 20, Event::Join) << small << QList<qint64>{5000, 6130} << times(5100, 6000, 100);
        // Joins that never stop: the members' list is never older than the longest wait (and a
        // list to everybody is the newcomers' tick too).
        QTest::newRow("a burst longer than the longest wait")
            << every(5000, 10000, 50, Event::Join) << small << QList<qint64>{5000, 7050, 9100, 10150}
            << times(5100, 7000, 100) + times(7150, 9050, 100) + times(9200, 10000, 100);
        QTest::newRow("a leave in a quiet room: at once")
            << QList<Event>{{5000, Event::Join}, {5001, Event::Join}, {8000, Event::Leave}} << small
            << QList<qint64>{5000, 5151, 8000} << QList<qint64>{5100};
        QTest::newRow("a newcomer that leaves before its tick is not waited for")
            << QList<Event>{{5000, Event::Join}, {5030, Event::Join}, {5050, Event::Leave}} << small
            << QList<qint64>{5000, 5200} << QList<qint64>{};
        QTest::newRow("changes of what the list shows, once quiet")
            << (QList<Event>{{5000, Event::Join}} + every(6000, 6090, 30, Event::Change)) << small
            << QList<qint64>{5000, 6000, 6240} << QList<qint64>{};
        QTest::newRow("a row update alone sends no list")
            << QList<Event>{{5000, Event::Join}, {6000, Event::RowUpdate}} << small << QList<qint64>{5000}
            << QList<qint64>{};
        QTest::newRow("a row update goes with the next list")
            << QList<Event>{{5000, Event::Join}, {6000, Event::RowUpdate}, {6001, Event::RowUpdate}, {7000, Event::Change}}
            << small << QList<qint64>{5000, 7000} << QList<qint64>{};
        // Four members and lists of 32 MiB: each change costs 128 MiB of the 256 MiB burst, which
        // refills at 48 MiB a second. The fourth change finds 16 MiB left and goes; the fifth
        // finds 64 MiB owed and waits 1334 ms for it.
        QTest::newRow("lists held back by the byte budget")
            << (every(1000, 4000, 1000, Event::Join) + every(10000, 14000, 1000, Event::Change)) << 32 * kMiB
            << QList<qint64>{1000, 2000, 3000, 4000, 10000, 11000, 12000, 13000, 15334} << QList<qint64>{};
    }
    void lists()
    {
        QFETCH(QList<Event>, events);
        QFETCH(qint64, listBytes);
        QFETCH(QList<qint64>, members);
        QFETCH(QList<qint64>, newcomers);
        Room room(listBytes);
        room.play(events, 60'000);
        QCOMPARE(room.memberLists, members);
        QCOMPARE(room.newcomerLists, newcomers);
    }
};

QTEST_APPLESS_MAIN(TestListSchedule)
#include "tst_listschedule.moc"

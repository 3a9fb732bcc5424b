// The reading of every unit of both connections: a unit in, its effects out, in order.
#include "protocol/Dispatch.h"
#include "wire/Wire.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace effect;
using platform::SoundEvent;

namespace {

const QString kTitle = u"Zarnik Client"_s;
const QString kServer = u"Сообщение от Server"_s;

DispatchSnapshot anna()
{
    return {u"Anna"_s, u"Онлайн"_s, {}};
}

wire::RowUpdate row(qint64 index, const QString &nick, const QString &status, const QString &banText)
{
    return {index, nick, status, banText};
}

// One line per effect, for the messages of a failed comparison.
QString describe(const DispatchEffect &effect)
{
    static const char *boxes[] = {"plain", "info", "warning", "error"};
    static const char *notices[] = {"server", "service", "local"};
    return std::visit(
        [](const auto &e) -> QString {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, Box>)
                return u"box %1|%2|%3"_s.arg(QLatin1String(boxes[int(e.kind)]), e.caption, e.text);
            else if constexpr (std::is_same_v<E, Notice>)
                return u"notice %1|%2"_s.arg(QLatin1String(notices[int(e.kind)]), e.text);
            else if constexpr (std::is_same_v<E, RenderLine>)
                return u"render %1|%2|%3|%4"_s.arg(e.line, e.source.kind == LineKind::Private ? u"private"_s : u"public"_s,
                                                   e.source.sender, e.source.text);
            else if constexpr (std::is_same_v<E, ScrollToEnd>)
                return u"scroll"_s;
            else if constexpr (std::is_same_v<E, Sound>)
                return u"sound "_s + platform::soundFile(e.event);
            else if constexpr (std::is_same_v<E, FlashTaskbar>)
                return u"flash"_s;
            else if constexpr (std::is_same_v<E, FocusPaneIfTyping>)
                return u"focus"_s;
            else if constexpr (std::is_same_v<E, SendLoginReply>)
                return u"login reply"_s;
            else if constexpr (std::is_same_v<E, SendVersionReply>)
                return u"version reply"_s;
            else if constexpr (std::is_same_v<E, RequestQuit>)
                return u"quit"_s;
            else if constexpr (std::is_same_v<E, RebuildRoster>)
                return u"roster "_s + e.body;
            else if constexpr (std::is_same_v<E, UpdateRow>)
                return u"row %1|%2|%3|%4"_s.arg(e.update.row).arg(e.update.nick, e.update.status, e.update.banText);
            else if constexpr (std::is_same_v<E, SetId>)
                return u"id "_s + e.id;
            else if constexpr (std::is_same_v<E, FileOffer>)
                return u"offer %1|%2"_s.arg(e.sender, e.recipient);
            else if constexpr (std::is_same_v<E, CountBan>)
                return u"count ban"_s;
            else if constexpr (std::is_same_v<E, BanForever>)
                return u"ban forever"_s;
            else if constexpr (std::is_same_v<E, LiftBan>)
                return u"lift ban"_s;
            else if constexpr (std::is_same_v<E, TimedBan>)
                return u"timed ban %1"_s.arg(e.ms);
            else if constexpr (std::is_same_v<E, HideTypingNotice>)
                return u"hide typing"_s;
            else if constexpr (std::is_same_v<E, ShowTypingNotice>)
                return u"typing "_s + e.nick;
            else if constexpr (std::is_same_v<E, PrivateMessageReceived>)
                return u"private %1|%2%3"_s.arg(e.sender, e.text, e.quiet ? u"|quiet"_s : QString());
            else if constexpr (std::is_same_v<E, PrivatePopup>)
                return u"popup %1|%2"_s.arg(e.sender, e.text);
            else if constexpr (std::is_same_v<E, News>)
                return u"news "_s + e.text;
            else if constexpr (std::is_same_v<E, Stop>)
                return u"stop "_s + e.error;
        },
        effect);
}

QStringList describe(const DispatchPlan &plan)
{
    QStringList out;
    for (const DispatchEffect &e : plan)
        out << describe(e);
    return out;
}

// Applies what it is given and writes it down; a box may run other units inside it, and any
// effect may be made to fail.
class RecordingHost : public DispatchHost {
public:
    QStringList applied;
    std::function<void(const Box &)> insideBox;
    std::function<platform::Result<>(const DispatchEffect &)> outcome;

    platform::Result<> apply(const DispatchEffect &effect) override
    {
        applied << describe(effect);
        if (const Box *box = std::get_if<Box>(&effect); box && insideBox)
            insideBox(*box);
        return outcome ? outcome(effect) : platform::Result<>();
    }
};

} // namespace

class TestDispatch : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void mainUnits_data();
    void mainUnits();
    void sideUnits_data();
    void sideUnits();
    void stopEndsTheUnitAndKeepsWhatCameBefore();
    void aFailedEffectEndsTheUnitWithItsText();
    void unitsHandledInsideABoxRunBeforeTheRestOfTheirUnit();
    void chatLineFormats_data();
    void chatLineFormats();
    void timeStampHasNoLeadingZeros();
    void randomUnitsGivePlansThatEndAtTheirStop();
};

void TestDispatch::mainUnits_data()
{
    QTest::addColumn<QString>("unit");
    QTest::addColumn<DispatchSnapshot>("snapshot");
    QTest::addColumn<DispatchPlan>("effects");
    const auto add = [](const char *name, const QString &unit, const DispatchPlan &effects,
                        const DispatchSnapshot &snapshot = anna()) {
        QTest::newRow(name) << unit << snapshot << effects;
    };
    DispatchSnapshot noTime = anna();
    noTime.options.timeStamps = false;
    DispatchSnapshot privateTab = anna();
    privateTab.options.privatePane = true;
    DispatchSnapshot noPopup = anna();
    noPopup.options.privatePopup = false;
    DispatchSnapshot doNotDisturb = anna();
    doNotDisturb.ownStatus = wire::kStatusDoNotDisturb.toString();

    // The four cases that exclude each other.
    add("users", u"#UA|Онлайн|Нет|1|1.7.7|1 мин|0|;"_s, {RebuildRoster{u"A|Онлайн|Нет|1|1.7.7|1 мин|0|;"_s}});
    add("users, no entries", u"#U"_s, {RebuildRoster{QString()}});
    add("login", u"#N"_s, {SendLoginReply{}});
    add("login reads nothing after its prefix", u"#Nwhatever#V"_s, {SendLoginReply{}});
    const DispatchPlan publicTail{FlashTaskbar{}, Sound{SoundEvent::Message}, FocusPaneIfTyping{}};
    add("public", u"#MBob;hi;there"_s,
        DispatchPlan{ScrollToEnd{}, RenderLine{u"Bob [9:5:3] > hi;there\r\n"_s, {LineKind::Public, u"Bob"_s, u"hi;there"_s}}} + publicTail);
    add("public without time", u"#MBob;hi"_s, DispatchPlan{ScrollToEnd{}, RenderLine{u"Bob> hi\r\n"_s, {LineKind::Public, u"Bob"_s, u"hi"_s}}} + publicTail,
        noTime);
    add("public without separator", u"#Mhello"_s,
        DispatchPlan{ScrollToEnd{}, RenderLine{u" [9:5:3] > hello\r\n"_s, {LineKind::Public, QString(), u"hello"_s}}} + publicTail);
    // The reference server's soft hyphens (U+00AD) after "#" and inside a ban word at the end
    // are taken out; the writer's own stay.
    add("public as the server guards it", u"#MBob;#\u00ADE and #\u00AD\u00ADtag, UnBa\u00ADn"_s,
        DispatchPlan{ScrollToEnd{}, RenderLine{u"Bob [9:5:3] > #E and #\u00ADtag, UnBan\r\n"_s,
                                               {LineKind::Public, u"Bob"_s, u"#E and #\u00ADtag, UnBan"_s}}}
            + publicTail);
    add("private to me", u"#PAnna;Bob;psst"_s,
        {HideTypingNotice{}, RenderLine{u"Bob [9:5:3] (личное) > psst\r\n"_s, {LineKind::Private, u"Bob"_s, u"psst"_s}}, PrivateMessageReceived{u"Bob"_s, u"psst"_s, false},
         Sound{SoundEvent::Message}, PrivatePopup{u"Bob"_s, u"psst"_s}});
    add("private to me, own tab", u"#PAnna;Bob;psst"_s,
        {HideTypingNotice{}, RenderLine{u"Bob [9:5:3] > psst\r\n"_s, {LineKind::Private, u"Bob"_s, u"psst"_s}}, PrivateMessageReceived{u"Bob"_s, u"psst"_s, false},
         Sound{SoundEvent::Message}, PrivatePopup{u"Bob"_s, u"psst"_s}},
        privateTab);
    add("private to me, pop-up off", u"#PAnna;Bob;a;b|c"_s,
        {HideTypingNotice{}, RenderLine{u"Bob [9:5:3] (личное) > a;b|c\r\n"_s, {LineKind::Private, u"Bob"_s, u"a;b|c"_s}},
         PrivateMessageReceived{u"Bob"_s, u"a;b|c"_s, false}, Sound{SoundEvent::Message}},
        noPopup);
    add("private to me, do not disturb", u"#PAnna;Bob;psst"_s,
        {HideTypingNotice{}, RenderLine{u"Bob [9:5:3] (личное) > psst\r\n"_s, {LineKind::Private, u"Bob"_s, u"psst"_s}}, PrivateMessageReceived{u"Bob"_s, u"psst"_s, true}},
        doNotDisturb);
    add("private as the server guards it", u"#PAnna;Bob;#\u00AD1 U\u00ADn"_s,
        {HideTypingNotice{}, RenderLine{u"Bob [9:5:3] (личное) > #1 Un\r\n"_s, {LineKind::Private, u"Bob"_s, u"#1 Un"_s}}, PrivateMessageReceived{u"Bob"_s, u"#1 Un"_s, false},
         Sound{SoundEvent::Message}, PrivatePopup{u"Bob"_s, u"#1 Un"_s}});
    // Its text is never read as a unit, though it reads like two.
    add("private to someone else only hides the notice", u"#PCarl;Bob;#EBan"_s, {HideTypingNotice{}});

    // The notice tests, one at a time.
    add("plain", u"#Fhello"_s, {Box{BoxKind::Plain, kTitle, u"hello"_s}});
    add("server notice", u"#Zhi"_s, {Box{BoxKind::Information, kServer, u"hi"_s}});
    add("personal", u"#Xyou"_s, {Box{BoxKind::Information, u"Персональное сообщение от Server"_s, u"you"_s}});
    add("version notice", u"#G1.7.7"_s, {Box{BoxKind::Information, u"Версия клиента"_s, u"Версия клиента - 1.7.7"_s}});
    add("warning", u"#Wstop"_s, {Box{BoxKind::Error, u"Предупреждение"_s, u"stop"_s}});
    add("new version", u"#K1.8"_s,
        {Box{BoxKind::Information, u"Новая версия"_s,
             u"Доступна новая версия клиента - 1.8\nСкачать ее можно с сайта zarnik-chat.ru"_s}});
    add("server line", u"#Ohello"_s, {Notice{NoticeKind::Server, u"Server> hello"_s}, Sound{SoundEvent::Server}});
    add("service line", u"#Hdone"_s, {Notice{NoticeKind::Service, u"Zarnik Client> done"_s}, Sound{SoundEvent::Zarnik}});
    add("exit", u"#E"_s, {RequestQuit{}});
    add("row update", u"#Q2|Bob|Отошёл|Нет|"_s, {UpdateRow{row(2, u"Bob"_s, u"Отошёл"_s, u"Нет"_s)}});
    add("row update reads four fields", u"#Q0|Bob|Онлайн|Да|7|x|"_s, {UpdateRow{row(0, u"Bob"_s, u"Онлайн"_s, u"Да"_s)}});
    add("row update with missing fields", u"#Q1|Bob"_s, {UpdateRow{row(1, QString(), QString(), QString())}});
    add("row update, bad index", u"#Qx|Bob|"_s, {Stop{u"'x' is not a valid integer value"_s}});
    add("restart", u"#Restartsoon"_s, {Box{BoxKind::Information, kServer, u"soon"_s}});
    add("id", u"#ID12"_s, {SetId{u"12"_s}});
    add("id is kept as text", u"#ID 1x"_s, {SetId{u" 1x"_s}});
    add("offer to me", u"#AFBob|Anna|"_s, {FileOffer{u"Bob"_s, u"Anna"_s}});
    add("offer to someone else", u"#AFBob|Carl|"_s, {FileOffer{u"Bob"_s, u"Carl"_s}});
    add("offer without fields", u"#AFBob"_s, {FileOffer{QString(), QString()}});
    add("count ban", u"Ban"_s, {CountBan{}});
    add("ban with a trailing space is no ban", u"Ban "_s, {});
    add("ban with a line break is no ban", u"Ban\r\n"_s, {});
    add("a longer word is no ban", u"Banner"_s, {});
    add("ban forever", u"BanAllTime"_s, {BanForever{}});
    add("unban", u"UnBan"_s, {LiftBan{}});
    add("timed ban", u"#B3000"_s, {TimedBan{3000}});
    add("timed ban, negative", u"#B-5"_s, {TimedBan{-5}});
    add("timed ban, bad length", u"#B3s"_s, {Stop{u"'3s' is not a valid integer value"_s}});
    add("version request", u"#V"_s, {SendVersionReply{}});
    add("unknown", u"hello"_s, {});
    add("empty", QString(), {});

    // Several tests in one unit: each runs on what the earlier ones left.
    add("plain box, then server notice", u"#F#Zhi"_s,
        {Box{BoxKind::Plain, kTitle, u"#Zhi"_s}, Box{BoxKind::Information, kServer, u"hi"_s}});
    add("every notice in order", u"#F#Z#X#G#W#K#O#H#E"_s,
        {Box{BoxKind::Plain, kTitle, u"#Z#X#G#W#K#O#H#E"_s}, Box{BoxKind::Information, kServer, u"#X#G#W#K#O#H#E"_s},
         Box{BoxKind::Information, u"Персональное сообщение от Server"_s, u"#G#W#K#O#H#E"_s},
         Box{BoxKind::Information, u"Версия клиента"_s, u"Версия клиента - #W#K#O#H#E"_s},
         Box{BoxKind::Error, u"Предупреждение"_s, u"#K#O#H#E"_s},
         Box{BoxKind::Information, u"Новая версия"_s,
             u"Доступна новая версия клиента - #O#H#E\nСкачать ее можно с сайта zarnik-chat.ru"_s},
         Notice{NoticeKind::Server, u"Server> #H#E"_s}, Sound{SoundEvent::Server},
         Notice{NoticeKind::Service, u"Zarnik Client> #E"_s}, Sound{SoundEvent::Zarnik}, RequestQuit{}});
    add("the text of a box is a ban word", u"#FBan"_s, {Box{BoxKind::Plain, kTitle, u"Ban"_s}, CountBan{}});
    add("a box, then a row update", u"#F#Q1|Bob|Онлайн|Нет|"_s,
        {Box{BoxKind::Plain, kTitle, u"#Q1|Bob|Онлайн|Нет|"_s}, UpdateRow{row(1, u"Bob"_s, u"Онлайн"_s, u"Нет"_s)}});
    add("a box, then a file offer", u"#F#AFBob|Anna|"_s,
        {Box{BoxKind::Plain, kTitle, u"#AFBob|Anna|"_s}, FileOffer{u"Bob"_s, u"Anna"_s}});
    add("an exit inside a box's text is no exit", u"#Fbye#E"_s, {Box{BoxKind::Plain, kTitle, u"bye#E"_s}});
    add("a box, then the quit", u"#F#E"_s, {Box{BoxKind::Plain, kTitle, u"#E"_s}, RequestQuit{}});
    // The exit keeps its prefix, so nothing after it can match.
    add("exit is kept", u"#E#V"_s, {RequestQuit{}});
    add("a line, then no quit", u"#Obye#E"_s, {Notice{NoticeKind::Server, u"Server> bye#E"_s}, Sound{SoundEvent::Server}});
    // A number that does not convert ends the unit: what came before stays, nothing after runs.
    add("a box, then a bad row index", u"#F#Qx|"_s,
        {Box{BoxKind::Plain, kTitle, u"#Qx|"_s}, Stop{u"'x' is not a valid integer value"_s}});
    add("a bad row index stops the version reply", u"#Q#V"_s, {Stop{u"'' is not a valid integer value"_s}});
    add("a bad ban length stops the version reply", u"#B#V"_s, {Stop{u"'#V' is not a valid integer value"_s}});
    add("a box, then a bad ban length", u"#F#B10 s"_s,
        {Box{BoxKind::Plain, kTitle, u"#B10 s"_s}, Stop{u"'10 s' is not a valid integer value"_s}});
}

void TestDispatch::mainUnits()
{
    QFETCH(QString, unit);
    QFETCH(DispatchSnapshot, snapshot);
    QFETCH(DispatchPlan, effects);
    const DispatchPlan plan = planMainUnit(unit, snapshot, QTime(9, 5, 3));
    QCOMPARE(describe(plan), describe(effects));
    QVERIFY(plan == effects);
}

void TestDispatch::sideUnits_data()
{
    QTest::addColumn<bool>("typingNotices");
    QTest::addColumn<bool>("serverNews");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<DispatchPlan>("effects");
    const auto add = [](const char *name, bool typingNotices, bool serverNews, const QString &unit,
                        const DispatchPlan &effects) {
        QTest::newRow(name) << typingNotices << serverNews << unit << effects;
    };
    add("news", true, true, u"#RKline 1\r\nline 2"_s, {News{u"line 1\r\nline 2"_s}});
    add("empty news", true, true, u"#RK"_s, {News{QString()}});
    add("news off", true, false, u"#RKx"_s, {});
    add("news shown with typing notices off", false, true, u"#RKx"_s, {News{u"x"_s}});
    add("typing to me", true, true, u"#JAnna;Bob;MSG"_s, {ShowTypingNotice{u"Bob"_s}});
    add("typing to another", true, true, u"#JCarl;Bob;MSG"_s, {});
    add("stopped, whoever it names", true, true, u"#YCarl;Bob;MSGNIL"_s, {HideTypingNotice{}});
    add("typing ignored when off", false, true, u"#JAnna;Bob;MSG"_s, {});
    add("stop ignored when off", false, true, u"#Y"_s, {});
    // Each test reads the text as the one before it left it.
    add("news, then typing", true, true, u"#RK#JAnna;Bob;"_s, {News{u"#JAnna;Bob;"_s}, ShowTypingNotice{u"Bob"_s}});
    add("typing, then stopped", true, true, u"#JAnna;Bob;#Y"_s, {ShowTypingNotice{u"Bob"_s}, HideTypingNotice{}});
    add("a main unit means nothing here", true, true, u"#Fhello"_s, {});
}

void TestDispatch::sideUnits()
{
    QFETCH(bool, typingNotices);
    QFETCH(bool, serverNews);
    QFETCH(QString, unit);
    QFETCH(DispatchPlan, effects);
    DispatchSnapshot snapshot = anna();
    snapshot.options.typingNotices = typingNotices;
    snapshot.options.serverNews = serverNews;
    const DispatchPlan plan = planSideUnit(unit, snapshot);
    QCOMPARE(describe(plan), describe(effects));
    QVERIFY(plan == effects);
}

void TestDispatch::stopEndsTheUnitAndKeepsWhatCameBefore()
{
    RecordingHost host;
    applyPlan(host, {Box{BoxKind::Plain, kTitle, u"a"_s}, Stop{u"'x' is not a valid integer value"_s}, CountBan{}});
    QCOMPARE(host.applied, (QStringList{u"box plain|Zarnik Client|a"_s, u"stop 'x' is not a valid integer value"_s}));
}

void TestDispatch::aFailedEffectEndsTheUnitWithItsText()
{
    RecordingHost host;
    host.outcome = [](const DispatchEffect &e) -> platform::Result<> {
        if (std::holds_alternative<CountBan>(e))
            return platform::failure(u"'y' is not a valid integer value"_s);
        return {};
    };
    applyPlan(host, {Box{BoxKind::Plain, kTitle, u"Ban"_s}, CountBan{}, SendVersionReply{}});
    QCOMPARE(host.applied, (QStringList{u"box plain|Zarnik Client|Ban"_s, u"count ban"_s,
                                        u"stop 'y' is not a valid integer value"_s}));
}

// A box is modal: units that arrive while it is open are handled inside it, and the rest of
// the unit that opened it runs only once it is closed.
void TestDispatch::unitsHandledInsideABoxRunBeforeTheRestOfTheirUnit()
{
    RecordingHost host;
    host.insideBox = [&](const Box &box) {
        if (box.text != u"#Z#ID7"_s)
            return;
        applyPlan(host, planMainUnit(u"#F#ID3"_s, anna(), QTime(1, 2, 3)));
        applyPlan(host, planMainUnit(u"#Qz|"_s, anna(), QTime(1, 2, 3)));
    };
    applyPlan(host, planMainUnit(u"#F#Z#ID7"_s, anna(), QTime(1, 2, 3)));
    QCOMPARE(host.applied, (QStringList{u"box plain|Zarnik Client|#Z#ID7"_s, u"box plain|Zarnik Client|#ID3"_s, u"id 3"_s,
                                        u"stop 'z' is not a valid integer value"_s,
                                        u"box info|Сообщение от Server|#ID7"_s, u"id 7"_s}));
}

void TestDispatch::chatLineFormats_data()
{
    QTest::addColumn<bool>("isPrivate");
    QTest::addColumn<bool>("privateChat");
    QTest::addColumn<bool>("timeOnChat");
    QTest::addColumn<QString>("line");
    QTest::newRow("public, time") << false << false << true << u"Anna [9:5:3] > hi\r\n"_s;
    QTest::newRow("public, no time") << false << true << false << u"Anna> hi\r\n"_s;
    QTest::newRow("private tab, time") << true << true << true << u"Anna [9:5:3] > hi\r\n"_s;
    QTest::newRow("private tab, no time") << true << true << false << u"Anna > hi\r\n"_s;
    QTest::newRow("private inline, time") << true << false << true << u"Anna [9:5:3] (личное) > hi\r\n"_s;
    QTest::newRow("private inline, no time") << true << false << false << u"Anna (личное) > hi\r\n"_s;
}

void TestDispatch::chatLineFormats()
{
    QFETCH(bool, isPrivate);
    QFETCH(bool, privateChat);
    QFETCH(bool, timeOnChat);
    QFETCH(QString, line);
    const QString stamp = timeStamp(QTime(9, 5, 3));
    QCOMPARE(isPrivate ? privateLine(u"Anna"_s, u"hi"_s, stamp, privateChat, timeOnChat)
                       : publicLine(u"Anna"_s, u"hi"_s, stamp, timeOnChat),
             line);
}

void TestDispatch::timeStampHasNoLeadingZeros()
{
    QCOMPARE(timeStamp(QTime(9, 5, 3)), u"9:5:3"_s);
    QCOMPARE(timeStamp(QTime(0, 0, 0)), u"0:0:0"_s);
    QCOMPARE(timeStamp(QTime(23, 59, 59)), u"23:59:59"_s);
}

void TestDispatch::randomUnitsGivePlansThatEndAtTheirStop()
{
    // Units of arbitrary characters, and mutations of real units, in both readers.
    const QStringList seeds = {u"#N"_s, u"#Q1|a|b|c|"_s, u"#B10"_s, u"#AFa|b|"_s, u"#PAnna;b;c"_s,
                               u"#F#Z#X#G#W#K#O#H#E#Q#Restart#ID#AF#B#V"_s};
    quint32 seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (int i = 0; i < 20000; ++i) {
        QString unit = seeds[next() % seeds.size()];
        const int edits = next() % 6;
        for (int e = 0; e < edits; ++e) {
            const int pos = unit.isEmpty() ? 0 : int(next() % unit.size());
            unit.insert(pos, QChar(char16_t(next() % 0x500)));
        }
        for (const DispatchPlan &plan : {planMainUnit(unit, anna(), QTime(12, 0, 0)), planSideUnit(unit, anna())}) {
            for (qsizetype at = 0; at + 1 < plan.size(); ++at)
                QVERIFY2(!std::holds_alternative<Stop>(plan.at(at)), qPrintable(unit));
        }
    }
}

QTEST_GUILESS_MAIN(TestDispatch)
#include "tst_dispatch.moc"

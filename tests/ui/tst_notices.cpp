// Notice boxes of a whole client while a scripted server floods it.
#include "ClientFixture.h"

#include "ui/ConversationLog.h"

#include <QCheckBox>
#include <QTest>

using namespace Qt::StringLiterals;

class TestNotices : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void floodOpensOneBoxPerCaptionAtATime();
};

void TestNotices::floodOpensOneBoxPerCaptionAtATime()
{
    ScriptedChat chat;
    QVERIFY(chat.listen(u"127.0.64.1"_s, 24409));
    ScriptedServer &main = chat.main;
    ClientFixture f;
    f.options->checkBox(&Options::History)->setChecked(false);

    // The hook stands in for a modal box: it keeps the event loop running while "open",
    // so units go on arriving, as they do under a real box.
    QHash<QString, int> open;
    int deepestSameCaption = 0, deepestAny = 0, depth = 0;
    QStringList shown;
    bool holdFirst = true;
    f.w->boxHook = [&](BoxKind, const QString &caption, const QString &text) {
        shown << caption + u'|' + text;
        ++depth;
        deepestAny = std::max(deepestAny, depth);
        deepestSameCaption = std::max(deepestSameCaption, ++open[caption]);
        if (holdFirst) {
            holdFirst = false;
            QTest::qWait(30);
            for (int i = 0; i < 60; ++i)
                main.send(0, u"#Fпоток %1"_s.arg(i));
            main.send(0, u"#Zдругое"_s);
            main.send(0, u"#Fпоток 59"_s); // the same again: merged with the one waiting
        }
        --open[caption];
        --depth;
    };
    f.connectTo(u"127.0.64.1"_s, u"24409"_s, u"Анна"_s);
    QVERIFY(main.waitForUnits(0, 1));
    main.send(0, u"#Fпервое"_s);
    QTRY_VERIFY_WITH_TIMEOUT(!holdFirst && depth == 0, 10000);

    QCOMPARE(deepestSameCaption, 1);
    QCOMPARE(deepestAny, 2); // another caption still opens on top, as the unit arrives
    QVERIFY(shown.contains(u"Сообщение от Server|другое"_s));
    QStringList flood;
    for (const QString &s : shown)
        if (s.startsWith(u"Zarnik Client|"_s))
            flood << s.mid(14);
    // The first box, then the newest twenty that waited, in order, each once.
    QStringList expected{u"первое"_s};
    for (int i = 40; i < 60; ++i)
        expected << u"поток %1"_s.arg(i);
    QCOMPARE(flood, expected);

    // The client stays usable: a chat line after the flood is shown.
    main.send(0, u"#MБоб;после потока"_s);
    QTRY_VERIFY(f.w->publicPane()->document()->toPlainText().contains(u"после потока"_s));
}

QTEST_MAIN(TestNotices)
#include "tst_notices.moc"

// How the window draws the user back: the task-bar flash and a click on the private-message
// pop-up.
#include "ClientFixture.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TestAttention : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void flashAsksOnceUntilTheUserComesBack();
    void popupClickRestoresTheWindowAsItWas_data();
    void popupClickRestoresTheWindowAsItWas();
};

void TestAttention::flashAsksOnceUntilTheUserComesBack()
{
    ClientFixture f;
    int asked = 0;
    f.w->alertHook = [&] { ++asked; };
    f.w->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.w.get()));
    // Another program is in front: no window of ours is active.
    const auto leave = [] {
        QWidget other;
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        other.hide();
        QTRY_VERIFY(!QApplication::activeWindow());
    };
    leave();

    for (const QString &line : {u"#MАнна;привет"_s, u"#MБорис;и тебе"_s, u"#MАнна;как дела?"_s})
        f.w->session().handleMainUnit(line, QTime(12, 0));
    QCOMPARE(asked, 1);

    // Back in the window: nothing is asked while it is active.
    f.w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.w.get()));
    f.w->session().handleMainUnit(u"#MАнна;ты здесь?"_s, QTime(12, 1));
    QCOMPARE(asked, 1);

    // Away again: the next line asks once more.
    leave();
    f.w->session().handleMainUnit(u"#MАнна;ау"_s, QTime(12, 2));
    f.w->session().handleMainUnit(u"#MАнна;ау!"_s, QTime(12, 2));
    QCOMPARE(asked, 2);
}

void TestAttention::popupClickRestoresTheWindowAsItWas_data()
{
    QTest::addColumn<bool>("maximised");
    QTest::newRow("a normal window") << false;
    QTest::newRow("a maximised window") << true;
}

void TestAttention::popupClickRestoresTheWindowAsItWas()
{
    QFETCH(bool, maximised);
    ClientFixture f;
    if (maximised)
        f.w->showMaximized();
    else
        f.w->showNormal();
    QVERIFY(QTest::qWaitForWindowExposed(f.w.get()));
    const Qt::WindowStates shown = f.w->windowState();
    QCOMPARE(shown.testFlag(Qt::WindowMaximized), maximised);
    // Minimised the way a window system reports it: the minimised state alone.
    f.w->setWindowState(Qt::WindowMinimized);
    QTRY_VERIFY(f.w->isMinimized());

    f.popup->showMessage(u"Анна"_s, u"привет"_s);
    QVERIFY(QTest::qWaitForWindowExposed(f.popup.get()));
    QTest::mouseClick(f.popup->panel, Qt::LeftButton, {}, f.popup->panel->rect().center());
    QVERIFY(!f.popup->isVisible());
    QTRY_VERIFY(!f.w->isMinimized());
    QCOMPARE(f.w->isMaximized(), maximised);
    QVERIFY(f.w->isVisible());
}

QTEST_MAIN(TestAttention)
#include "tst_attention.moc"

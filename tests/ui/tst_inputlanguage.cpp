// The input-language buttons and "Перекодировать" in the real window on an X server of the
// test's own: whatever groups the keyboard has, the button that is down is the direction in
// which the text is repaired, and pressing a button makes its language the one in force.
#include "ClientFixture.h"
#include "XServer.h"

#include "desktop/KeyboardLayout.h"
#include "ui/InputBox.h"

#include <QAction>
#include <QApplication>
#include <QTest>
#include <QToolButton>

using namespace Qt::StringLiterals;
using platform::KeyboardLayout;

namespace {

xtest::XServer *server = nullptr;

QAction *command(MainWindow &w, const QString &name)
{
    for (QAction *a : w.findChildren<QAction *>())
        if (a->objectName() == name)
            return a;
    return nullptr;
}

// What "Перекодировать" (the menu's item) makes of `text` now.
QString recoded(MainWindow &w, const QString &text)
{
    auto *box = control<InputBox>(w, "Edit1");
    box->setPlainText(text);
    command(w, u"Code1"_s)->trigger();
    return box->toPlainText();
}

} // namespace

class TestInputLanguage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void buttonAndDirectionAreOneState_data();
    void buttonAndDirectionAreOneState();
};

void TestInputLanguage::buttonAndDirectionAreOneState_data()
{
    QTest::addColumn<QString>("layouts"); // the keyboard's groups, as setxkbmap takes them
    QTest::newRow("US English only, no Russian group") << u"us"_s;
    QTest::newRow("German only, neither group") << u"de"_s;
    QTest::newRow("both groups") << u"us,ru"_s;
}

void TestInputLanguage::buttonAndDirectionAreOneState()
{
    if (QGuiApplication::platformName() != u"xcb")
        QSKIP(qPrintable(server && !server->missing().isEmpty() ? server->missing() : u"not on X"_s));
    QFETCH(QString, layouts);
    QVERIFY(server->setLayouts(layouts));
    ClientFixture f;
    f.w->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.w.get()));
    KeyboardLayout &layout = f.w->keyboardLayout();
    // The window takes the keyboard's group once its first frame is out.
    QTRY_VERIFY(layout.followsSystem());
    auto *russian = control<QToolButton>(*f.w, "sSpeedButton8");
    auto *english = control<QToolButton>(*f.w, "sSpeedButton9");

    const auto oneStateShown = [&] {
        QCOMPARE(russian->isChecked(), !english->isChecked());
        if (english->isChecked())
            QCOMPARE(recoded(*f.w, u"ghbdtn"_s), u"привет\n"_s);
        else
            QCOMPARE(recoded(*f.w, u"руддщ"_s), u"hello\n"_s);
    };
    oneStateShown();
    if (QTest::currentTestFailed())
        return;

    // Each press twice: pressing the button that is already down changes nothing either.
    for (QToolButton *pressed : {russian, russian, english, english, russian}) {
        QTest::mouseClick(pressed, Qt::LeftButton);
        QVERIFY(pressed->isChecked());
        QCOMPARE(layout.activeLayout(), pressed == english ? KeyboardLayout::english() : KeyboardLayout::russian());
        oneStateShown();
        if (QTest::currentTestFailed())
            return;
    }
}

int main(int argc, char **argv)
{
    // The window runs on an X server of its own when one can be started, whatever platform
    // the suite chose for everything else.
    xtest::XServer x;
    server = &x;
    if (x.start(u"1024x768x24"_s)) {
        qputenv("DISPLAY", x.display());
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
    int failures = 0;
    {
        QApplication app(argc, argv);
        TestInputLanguage test;
        failures = QTest::qExec(&test, argc, argv);
    }
    server = nullptr;
    return failures;
}

#include "tst_inputlanguage.moc"

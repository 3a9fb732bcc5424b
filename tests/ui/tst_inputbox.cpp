#include "desktop/KeyboardLayout.h"
#include "ui/InputBox.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

void select(QPlainTextEdit &box, int start, int length)
{
    QTextCursor c(box.document());
    c.setPosition(start);
    c.setPosition(start + length, QTextCursor::KeepAnchor);
    box.setTextCursor(c);
}

// Opens the box's context menu with the right mouse button, as the user does.
QMenu *openMenu(InputBox &box)
{
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), box.viewport()->mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(box.viewport(), &event);
    return qobject_cast<QMenu *>(QApplication::activePopupWidget());
}

QStringList enabledItems(QMenu *menu)
{
    QStringList names;
    for (QAction *a : menu->actions())
        if (!a->isSeparator() && a->isVisible() && a->isEnabled())
            names << a->objectName();
    return names;
}

QAction *item(InputBox &box, const char *name)
{
    return box.contextMenu()->findChild<QAction *>(QLatin1String(name));
}

// Records the key events a widget receives, in order.
class KeyRecorder : public QObject {
public:
    QStringList events;

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease) {
            const auto *k = static_cast<QKeyEvent *>(e);
            events << u"%1 %2"_s.arg(e->type() == QEvent::KeyPress ? u"press"_s : u"release"_s).arg(k->key(), 0, 16);
        }
        return false;
    }
};

} // namespace

class TestInputBox : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { QApplication::clipboard()->clear(); }
    void cleanup()
    {
        while (QWidget *popup = QApplication::activePopupWidget())
            popup->close();
    }

    void menuIsOursInItsOrder();
    void enabledLikeAnEditor_data();
    void enabledLikeAnEditor();
    void itemsDoWhatTheySay();
    void ctrlEnterAsksForALineAndDoesNotSend();
    void commandsAreOneUndoableChange_data();
    void commandsAreOneUndoableChange();
    void wrappedLineIsOneLine();
    void keyPressReachesTheFocus();
};

void TestInputBox::menuIsOursInItsOrder()
{
    InputBox box;
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QMenu *menu = openMenu(box);
    QVERIFY(menu);
    QCOMPARE(menu, box.contextMenu());
    QCOMPARE(menu->objectName(), u"PopupMenu3"_s);

    struct Expected {
        const char *name; // nullptr: a separator
        const char16_t *caption;
        bool visible;
    };
    const Expected expected[] = {
        {"N12", u"Вырезать", true},
        {"N13", u"Копировать", true},
        {"N14", u"Вставить", true},
        {"N15", u"Удалить", true},
        {nullptr, u"", true},
        {"Addline2", u"Добавить строку", false},
        {nullptr, u"", false},
        {"N19", u"Очистить", true},
        {"N18", u"Выделить все", true},
        {nullptr, u"", true},
        {"N16", u"Отмена", true},
    };
    const QList<QAction *> actions = menu->actions();
    QCOMPARE(actions.size(), qsizetype(std::size(expected)));
    for (qsizetype i = 0; i < actions.size(); ++i) {
        const Expected &e = expected[i];
        QAction *a = actions[i];
        QCOMPARE(a->isSeparator(), e.name == nullptr);
        QCOMPARE(a->isVisible(), e.visible);
        if (!e.name)
            continue;
        QCOMPARE(a->objectName(), QLatin1String(e.name));
        QCOMPARE(a->text(), QString::fromUtf16(e.caption));
    }
    QCOMPARE(item(box, "Addline2")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Return));
}

void TestInputBox::enabledLikeAnEditor_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("typed"); // the text was typed, so there is an edit to undo
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QStringList>("enabled");

    QTest::newRow("empty box") << u""_s << 0 << 0 << false << false << u""_s << QStringList();
    QTest::newRow("empty box, text to paste") << u""_s << 0 << 0 << false << false << u"x"_s << QStringList{u"N14"_s};
    QTest::newRow("text, caret only")
        << u"привет"_s << 2 << 0 << false << false << u""_s << QStringList{u"N19"_s, u"N18"_s};
    QTest::newRow("text, selection")
        << u"привет"_s << 1 << 3 << false << false << u""_s
        << QStringList{u"N12"_s, u"N13"_s, u"N15"_s, u"N19"_s, u"N18"_s};
    QTest::newRow("typed, selection, text to paste")
        << u"privet"_s << 0 << 6 << true << false << u"x"_s
        << QStringList{u"N12"_s, u"N13"_s, u"N14"_s, u"N15"_s, u"N19"_s, u"N18"_s, u"N16"_s};
    QTest::newRow("read-only, selection") << u"privet"_s << 1 << 3 << true << true << u"x"_s
                                          << QStringList{u"N13"_s, u"N18"_s};
}

void TestInputBox::enabledLikeAnEditor()
{
    QFETCH(QString, text);
    QFETCH(int, start);
    QFETCH(int, length);
    QFETCH(bool, typed);
    QFETCH(bool, readOnly);
    QFETCH(QString, clipboard);
    QFETCH(QStringList, enabled);

    InputBox box;
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    if (typed)
        QTest::keyClicks(&box, text);
    else
        box.setPlainText(text);
    select(box, start, length);
    box.setReadOnly(readOnly);
    if (!clipboard.isEmpty())
        QApplication::clipboard()->setText(clipboard);
    QMenu *menu = openMenu(box);
    QVERIFY(menu);
    QCOMPARE(enabledItems(menu), enabled);
}

void TestInputBox::itemsDoWhatTheySay()
{
    InputBox box;
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    box.setPlainText(u"один два"_s);

    select(box, 0, 4);
    item(box, "N12")->trigger();
    QCOMPARE(box.toPlainText(), u" два"_s);
    QCOMPARE(QApplication::clipboard()->text(), u"один"_s);

    select(box, 1, 3);
    item(box, "N13")->trigger();
    QCOMPARE(QApplication::clipboard()->text(), u"два"_s);
    QCOMPARE(box.toPlainText(), u" два"_s);

    select(box, 4, 0);
    item(box, "N14")->trigger();
    QCOMPARE(box.toPlainText(), u" двадва"_s);

    select(box, 0, 1);
    item(box, "N15")->trigger();
    QCOMPARE(box.toPlainText(), u"двадва"_s);
    QCOMPARE(QApplication::clipboard()->text(), u"два"_s);

    item(box, "N18")->trigger();
    QCOMPARE(box.textCursor().selectedText(), u"двадва"_s);

    // "Очистить" is an edit like any other: "Отмена" brings the text back.
    item(box, "N19")->trigger();
    QCOMPARE(box.toPlainText(), QString());
    item(box, "N16")->trigger();
    QCOMPARE(box.toPlainText(), u"двадва"_s);

    QSignalSpy addLine(&box, &InputBox::addLineRequested);
    item(box, "Addline2")->trigger();
    QCOMPARE(addLine.size(), 1);
}

void TestInputBox::ctrlEnterAsksForALineAndDoesNotSend()
{
    InputBox box;
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    box.setPlainText(u"текст"_s);
    QSignalSpy addLine(&box, &InputBox::addLineRequested);
    QSignalSpy send(&box, &InputBox::sendRequested);

    QTest::keyClick(&box, Qt::Key_Return, Qt::ControlModifier);
    QTest::keyClick(&box, Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
    QCOMPARE(addLine.size(), 2);
    QCOMPARE(send.size(), 0);
    QCOMPARE(box.toPlainText(), u"текст"_s);

    QTest::keyClick(&box, Qt::Key_Return);
    QCOMPARE(send.size(), 1);
    QCOMPARE(box.toPlainText(), u"текст"_s);
}

void TestInputBox::commandsAreOneUndoableChange_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("result");
    QTest::addColumn<int>("caret");

    QTest::newRow("add line") << u"add line"_s << u"ab\ncd"_s << 1 << 0 << u"ab\n\ncd"_s << 4;
    QTest::newRow("quote a selection") << u"quote"_s << u"привет мир"_s << 7 << 3 << u"привет \"мир\""_s << 12;
    QTest::newRow("translit") << u"translit"_s << u"Щука\nОбъём"_s << 2 << 0 << u"Chuka\nOb'yem\n"_s << 13;
    QTest::newRow("recode") << u"recode en"_s << u"ghbdtn"_s << 0 << 6 << u"привет\n"_s << 7;
}

void TestInputBox::commandsAreOneUndoableChange()
{
    QFETCH(QString, command);
    QFETCH(QString, text);
    QFETCH(int, start);
    QFETCH(int, length);
    QFETCH(QString, result);
    QFETCH(int, caret);

    InputBox box;
    box.setPlainText(text);
    select(box, start, length);
    QSignalSpy changes(&box, &QPlainTextEdit::textChanged);
    if (command == u"add line")
        box.addLine();
    else if (command == u"quote")
        box.quoteText();
    else if (command == u"translit")
        box.transformText(CharacterTable::Transliteration);
    else
        box.transformText(recodeTable(true));
    QCOMPARE(box.toPlainText(), result);
    QCOMPARE(changes.size(), 1);
    QCOMPARE(box.textCursor().position(), caret);
    QVERIFY(!box.textCursor().hasSelection());

    box.undo();
    QCOMPARE(box.toPlainText(), text);
}

// The box wraps a long line into rows; the commands see the one line the user typed.
void TestInputBox::wrappedLineIsOneLine()
{
    InputBox box;
    box.resize(120, 200);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    const QString line = QString(u"слово "_s).repeated(12).trimmed();
    box.setPlainText(line);
    QTRY_VERIFY(box.document()->firstBlock().layout()->lineCount() > 2);

    select(box, 8, 0);
    box.addLine();
    QCOMPARE(box.toPlainText(), line + u'\n');
    QCOMPARE(box.textCursor().position(), int(line.size()) + 1);

    box.setPlainText(line);
    box.transformText(CharacterTable::Transliteration);
    QCOMPARE(box.toPlainText(), QString(u"slovo "_s).repeated(12).trimmed() + u'\n');
}

void TestInputBox::keyPressReachesTheFocus()
{
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    auto *other = new QLineEdit(&window);
    auto *box = new InputBox(&window);
    column->addWidget(other);
    column->addWidget(box);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    box->setPlainText(u"abc"_s);
    box->setFocus();
    QVERIFY(QTest::qWaitFor([&] { return box->hasFocus(); }));

    KeyRecorder keys;
    box->installEventFilter(&keys);
    QSignalSpy keyDown(box, &InputBox::keyWentDown);
    select(*box, 3, 0);
    platform::deliverKeyPress(Qt::Key_Backspace);
    QCOMPARE(box->toPlainText(), u"ab"_s);
    QCOMPARE(keys.events, (QStringList{u"release 1000003"_s, u"press 1000003"_s, u"release 1000003"_s}));
    QCOMPARE(keyDown.size(), 1);

    select(*box, 0, 0);
    platform::deliverKeyPress(Qt::Key_End);
    QCOMPARE(box->textCursor().position(), 2);

    // Whatever has the focus gets it, not the input box by name.
    other->setFocus();
    QVERIFY(QTest::qWaitFor([&] { return other->hasFocus(); }));
    platform::deliverKeyPress(Qt::Key_A);
    QCOMPARE(other->text(), u"a"_s);
    QCOMPARE(box->toPlainText(), u"ab"_s);
}

QTEST_MAIN(TestInputBox)
#include "tst_inputbox.moc"

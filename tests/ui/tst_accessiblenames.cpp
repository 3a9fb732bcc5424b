// What a screen reader finds in the main window: every button, picture and pane by a name.
#include "ClientFixture.h"

#include "ui/ConversationArea.h"
#include "ui/ConversationLog.h"

#include <QAccessible>
#include <QLabel>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

QString accessibleName(QWidget *w)
{
    QAccessibleInterface *a = QAccessible::queryAccessibleInterface(w);
    return a ? a->text(QAccessible::Name) : QString();
}

} // namespace

class TestAccessibleNames : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everyControlHasAName();
    void statusButtonSaysTheStatus();
};

void TestAccessibleNames::everyControlHasAName()
{
    ClientFixture f;
    f.options->checkBox(&Options::PrivateChat)->setChecked(true); // both panes exist
    f.w->privatePane();
    f.w->resize(f.w->minimumSize()); // the bars fold into their extensions
    f.w->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.w.get()));
    QStringList nameless;
    for (QAbstractButton *b : f.w->findChildren<QAbstractButton *>())
        if (accessibleName(b).isEmpty())
            nameless << u"button "_s + b->objectName();
    for (QLabel *l : f.w->findChildren<QLabel *>())
        if (l->text().isEmpty() && !l->pixmap().isNull() && accessibleName(l).isEmpty())
            nameless << u"picture "_s + l->objectName();
    for (ConversationLog *pane : f.w->findChildren<ConversationLog *>())
        if (accessibleName(pane).isEmpty())
            nameless << u"pane "_s + pane->objectName();
    QVERIFY2(nameless.isEmpty(), qPrintable(nameless.join(u", "_s)));

    QCOMPARE(accessibleName(f.w->publicPane()), u"Общий чат"_s);
    QCOMPARE(accessibleName(f.w->privatePane()), u"Личный чат"_s);
    // The overflow button of the emoticon bar, which folds at the smallest size.
    auto *smiles = f.w->findChild<QToolBar *>(u"ToolBar1"_s);
    auto *more = smiles->findChild<QToolButton *>(u"qt_toolbar_ext_button"_s);
    QVERIFY(more);
    QCOMPARE(accessibleName(more), u"Другие кнопки: Смайлы"_s);
}

void TestAccessibleNames::statusButtonSaysTheStatus()
{
    ClientFixture f;
    auto *area = f.w->findChild<ConversationArea *>();
    QCOMPARE(accessibleName(area->statusButton), u"Статус: Отключен"_s);
    f.w->statusButtonChanged(u"Не беспокоить"_s, 5);
    QCOMPARE(accessibleName(area->statusButton), u"Статус: Не беспокоить"_s);
}

QTEST_MAIN(TestAccessibleNames)
#include "tst_accessiblenames.moc"

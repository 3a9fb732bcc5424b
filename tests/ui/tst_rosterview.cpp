#include "roster/RosterModel.h"
#include "ui/RosterView.h"
#include "ui/StatusPictures.h"

#include <QFile>
#include <QStyledItemDelegate>

#include <QHeaderView>

#include <QSignalSpy>
#include <QTest>

namespace {
const QString kUsers = QStringLiteral("Аня|Онлайн|Нет|10.0.0.1|1.7.7|3 мин|0|;"
                                      "Борис|Отошёл|Да|10.0.0.2|1.7.6|Нет данных мин|4|;"
                                      "Вера|Занят|Нет|10.0.0.3|1.7.7|100 мин|9|;");
} // namespace

class RosterViewTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void configuredAsTheUserList();
    void headerShowsTheCaption();
    void selection();
    void rebuildKeepsTheSelectedNick_data();
    void rebuildKeepsTheSelectedNick();
    void rowUnderTheMouseHighlights();
    void statusPictureIsDrawnFromTheRole();
    void showsAGivenModel();
};

void RosterViewTest::configuredAsTheUserList()
{
    RosterView view;
    QCOMPARE(view.objectName(), QStringLiteral("ListView1"));
    QVERIFY(!view.rootIsDecorated());
    QVERIFY(view.uniformRowHeights());
    QCOMPARE(view.editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(view.selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(view.selectionMode(), QAbstractItemView::SingleSelection);
    QCOMPARE(view.iconSize(), QSize(16, 16));
    QCOMPARE(view.minimumWidth(), 150);
    QVERIFY(!view.isHeaderHidden());
    QVERIFY(view.viewport()->testAttribute(Qt::WA_Hover));
    view.roster().rebuild(kUsers);
    QCOMPARE(view.model()->columnCount(), 1);
    view.resize(220, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QCOMPARE(view.header()->sectionSize(0), view.viewport()->width());
}

void RosterViewTest::headerShowsTheCaption()
{
    RosterView view;
    QCOMPARE(view.caption(), QStringLiteral("В сети (0)"));
    QCOMPARE(view.model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("В сети (0)"));
    view.roster().rebuild(kUsers);
    QCOMPARE(view.caption(), QStringLiteral("В сети (3)"));
    QCOMPARE(view.accessibleName(), QStringLiteral("В сети (3)"));
    view.setCaption(RosterModel::caption(0));
    QCOMPARE(view.model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("В сети (0)"));
    QCOMPARE(view.roster().rowCount(), 3);
}

void RosterViewTest::selection()
{
    RosterView view;
    QCOMPARE(view.selectedRow(), -1);
    QCOMPARE(view.selectedNick(), QString());
    view.roster().rebuild(kUsers);
    view.resize(200, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QCOMPARE(view.selectedRow(), -1);
    const QRect second = view.visualRect(view.model()->index(1, 0));
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, second.center());
    QCOMPARE(view.selectedRow(), 1);
    QCOMPARE(view.selectedNick(), QStringLiteral("Борис"));
    // Single selection: a click elsewhere moves it.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ControlModifier,
                      view.visualRect(view.model()->index(2, 0)).center());
    QCOMPARE(view.selectionModel()->selectedRows().size(), 1);
    QCOMPARE(view.selectedNick(), QStringLiteral("Вера"));
    // "#Q" renames the selected row in place.
    view.roster().updateRow({2, QStringLiteral("Вероника"), QStringLiteral("Онлайн"), QStringLiteral("Нет")});
    QCOMPARE(view.selectedNick(), QStringLiteral("Вероника"));
}

// Every join or leave rebuilds the list; the user's choice of whom to write to stays with the
// nick, wherever its row went, and goes only with the nick itself.
void RosterViewTest::rebuildKeepsTheSelectedNick_data()
{
    QTest::addColumn<QString>("next");
    QTest::addColumn<int>("row");
    QTest::newRow("same list") << QStringLiteral("Анна|Онлайн|||||0|;Борис|Онлайн|||||0|;") << 1;
    QTest::newRow("someone joined before") << QStringLiteral("Вера|Онлайн|||||0|;Анна|Онлайн|||||0|;Борис|Онлайн|||||0|;") << 2;
    QTest::newRow("the nick left") << QStringLiteral("Анна|Онлайн|||||0|;") << -1;
    QTest::newRow("empty list") << QStringLiteral("") << -1;
}

void RosterViewTest::rebuildKeepsTheSelectedNick()
{
    QFETCH(QString, next);
    QFETCH(int, row);
    RosterView view;
    view.roster().rebuild(QStringLiteral("Анна|Онлайн|||||0|;Борис|Онлайн|||||0|;"));
    view.setCurrentIndex(view.model()->index(1, 0));
    QCOMPARE(view.selectedNick(), QStringLiteral("Борис"));
    view.roster().rebuild(next);
    QCOMPARE(view.selectedRow(), row);
    QCOMPARE(view.selectedNick(), row < 0 ? QString() : QStringLiteral("Борис"));
    view.roster().clear();
    QCOMPARE(view.selectedNick(), QString());
}

void RosterViewTest::rowUnderTheMouseHighlights()
{
    RosterView view;
    view.roster().rebuild(kUsers);
    view.resize(200, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const QRect r1 = view.visualRect(view.model()->index(1, 0));
    const QRect r2 = view.visualRect(view.model()->index(2, 0));
    const QPoint probe1(r1.right() - 3, r1.center().y());
    const QPoint probe2(r2.right() - 3, r2.center().y());
    auto pixel = [&](QPoint at) { return view.viewport()->grab().toImage().pixel(at); };
    QTest::mouseMove(view.viewport(), r2.center());
    QTRY_VERIFY(pixel(probe2) != pixel(probe1));
    const QRgb plain = pixel(probe1);
    const QRgb hovered = pixel(probe2);
    QTest::mouseMove(view.viewport(), r1.center());
    QTRY_COMPARE(pixel(probe1), hovered);
    QCOMPARE(pixel(probe2), plain);
    view.setCurrentIndex(view.model()->index(2, 0));
    const QString folder = qEnvironmentVariable("ZARNIK_SCREENSHOT_DIR");
    if (!folder.isEmpty())
        view.grab().save(folder + QStringLiteral("/rosterview.png"));
}

void RosterViewTest::statusPictureIsDrawnFromTheRole()
{
    RosterView view;
    view.roster().rebuild(QStringLiteral("A|Онлайн|||||0|;B|Занят|||||0|;"));
    // The delegate's style option is what the row is painted from.
    // initStyleOption is protected: a pointer to it, taken through a derived class, calls the
    // view's own delegate (virtually) without pretending it is of another type.
    struct Probe : QStyledItemDelegate {
        QIcon iconOf(QAbstractItemDelegate *d, const QModelIndex &i)
        {
            auto *styled = qobject_cast<QStyledItemDelegate *>(d);
            if (!styled)
                return {};
            QStyleOptionViewItem o;
            void (QStyledItemDelegate::*init)(QStyleOptionViewItem *, const QModelIndex &) const =
                &Probe::initStyleOption;
            (styled->*init)(&o, i);
            return o.icon;
        }
    } probe;
    QVERIFY(probe.iconOf(view.itemDelegate(), view.model()->index(1, 0)).isNull());
    const QIcon online = probe.iconOf(view.itemDelegate(), view.model()->index(0, 0));
    if (!QFile::exists(StatusPictures::stripPath())) {
        QVERIFY(online.isNull());
        return;
    }
    QVERIFY(!online.pixmap(16, 16).isNull());
}

void RosterViewTest::showsAGivenModel()
{
    RosterModel model;
    {
        RosterView view(nullptr, &model);
        QCOMPARE(&view.roster(), &model);
        QCOMPARE(view.model(), &model);
        model.rebuild(kUsers);
        QCOMPARE(view.caption(), QStringLiteral("В сети (3)"));
    }
    // The model outlives the view that showed it.
    QCOMPARE(model.rowCount(), 3);
}

QTEST_MAIN(RosterViewTest)
#include "tst_rosterview.moc"

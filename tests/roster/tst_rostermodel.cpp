#include "roster/RosterModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

namespace {

// One row as text, so that a table can state whole rows.
QString rowText(const RosterEntry &e)
{
    return QStringList{e.Nick, QString::number(e.StatusImage), e.Status, e.Ban, e.Address, e.Version, e.Online}
        .join(u'\t');
}

QStringList rowsText(const RosterModel &model)
{
    QStringList out;
    for (int row = 0; row < model.rowCount(); ++row)
        out << rowText(model.entry(row));
    return out;
}

QString row(const QString &nick, int image, const QString &status, const QString &ban, const QString &address,
            const QString &version, const QString &online)
{
    return QStringList{nick, QString::number(image), status, ban, address, version, online}.join(u'\t');
}

const QString kThreeUsers = QStringLiteral("Аня|Онлайн|Нет|10.0.0.1|1.7.7|3 мин|0|;"
                                           "Борис|Отошёл|Да|10.0.0.2|1.7.6|Нет данных мин|4|;"
                                           "Admin|Не беспокоить|Нет|10.0.0.3|1.7.7|100 мин|9|;");

} // namespace

class RosterModelTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void rebuild_data();
    void rebuild();
    void rebuildReplacesInOneReset();
    void emptyRebuildKeepsCaption();
    void captionText();
    void updateRow_data();
    void updateRow();
    void lastRowWithNick_data();
    void lastRowWithNick();
    void setRowStatusImage();
    void clearKeepsCaption();
    void rolesCarryTheHiddenFields();
    void statusImageIsARole();
    void passesTheModelTester();
};

void RosterModelTest::rebuild_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<bool>("anyEntry");
    QTest::addColumn<QString>("lastCounter");
    QTest::addColumn<QString>("caption");

    QTest::newRow("five users, counter of the last")
        << QStringLiteral("u1|Онлайн|Нет|1.1.1.1|1.7.7|1 мин|5|;"
                          "u2|Отошёл|Да|1.1.1.2|1.7.7|2 мин|6|;"
                          "u3|Недоступен|Нет|1.1.1.3|1.7|3 мин|7|;"
                          "u4|Готов поболтать|Нет|1.1.1.4|1.7.7|Нет данных мин|8|;"
                          "u5|Отключен|Да|1.1.1.5|1.7.7|5 мин|12|;")
        << QStringList{row("u1", 0, "Онлайн", "Нет", "1.1.1.1", "1.7.7", "1 мин"),
                       row("u2", 1, "Отошёл", "Да", "1.1.1.2", "1.7.7", "2 мин"),
                       row("u3", 2, "Недоступен", "Нет", "1.1.1.3", "1.7", "3 мин"),
                       row("u4", 4, "Готов поболтать", "Нет", "1.1.1.4", "1.7.7", "Нет данных мин"),
                       row("u5", 3, "Отключен", "Да", "1.1.1.5", "1.7.7", "5 мин")}
        << true << QStringLiteral("12") << QStringLiteral("В сети (5)");
    QTest::newRow("no separator at all: empty list, caption kept")
        << QStringLiteral("u1|Онлайн|Нет|1.1.1.1|1.7.7|1 мин|5|") << QStringList{} << false << QString()
        << QStringLiteral("В сети (7)");
    QTest::newRow("empty body") << QString() << QStringList{} << false << QString() << QStringLiteral("В сети (7)");
    QTest::newRow("missing fields read as empty")
        << QStringLiteral("Петя|Онлайн;Оля|Не беспокоить|Да|;")
        << QStringList{row("Петя", -1, "", "", "", "", ""), row("Оля", 5, "Не беспокоить", "Да", "", "", "")}
        << true << QString() << QStringLiteral("В сети (2)");
    QTest::newRow("text after the last separator is ignored")
        << QStringLiteral("A|Онлайн|Нет|a|v|1 мин|3|;Хвост|Отошёл|Нет|b|v|2 мин|99|")
        << QStringList{row("A", 0, "Онлайн", "Нет", "a", "v", "1 мин")} << true << QStringLiteral("3")
        << QStringLiteral("В сети (1)");
    QTest::newRow("unknown status has no picture")
        << QStringLiteral("X|Занят|Нет|a|v|o|2|;") << QStringList{row("X", -1, "Занят", "Нет", "a", "v", "o")}
        << true << QStringLiteral("2") << QStringLiteral("В сети (1)");
    QTest::newRow("fields beyond the seventh are ignored")
        << QStringLiteral("A|Онлайн|Нет|a|v|o|2|лишнее|ещё|;")
        << QStringList{row("A", 0, "Онлайн", "Нет", "a", "v", "o")} << true << QStringLiteral("2")
        << QStringLiteral("В сети (1)");
    QTest::newRow("empty entries are rows")
        << QStringLiteral(";;") << QStringList{row("", -1, "", "", "", "", ""), row("", -1, "", "", "", "", "")}
        << true << QString() << QStringLiteral("В сети (2)");
    QTest::newRow("message text characters in a nick")
        << QStringLiteral("a\r\nb|Онлайн|Нет|||||;")
        << QStringList{row("a\r\nb", 0, "Онлайн", "Нет", "", "", "")} << true << QString()
        << QStringLiteral("В сети (1)");
}

void RosterModelTest::rebuild()
{
    QFETCH(QString, body);
    QFETCH(QStringList, rows);
    QFETCH(bool, anyEntry);
    QFETCH(QString, lastCounter);
    QFETCH(QString, caption);

    RosterModel model;
    model.rebuild(kThreeUsers);
    model.setCaption(QStringLiteral("В сети (7)"));

    const RebuildResult result = model.rebuild(body);
    QCOMPARE(rowsText(model), rows);
    QCOMPARE(result.rows, rows.size());
    QCOMPARE(result.anyEntry, anyEntry);
    QCOMPARE(result.lastCounter, lastCounter);
    QCOMPARE(model.caption(), caption);
    QCOMPARE(model.headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), caption);
}

void RosterModelTest::rebuildReplacesInOneReset()
{
    RosterModel model;
    model.rebuild(kThreeUsers);
    QSignalSpy aboutToReset(&model, &QAbstractItemModel::modelAboutToBeReset);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy header(&model, &QAbstractItemModel::headerDataChanged);

    model.rebuild(kThreeUsers + QStringLiteral("Дима|Онлайн|Нет|10.0.0.4|1.7.7|1 мин|2|;"));
    QCOMPARE(aboutToReset.size(), 1);
    QCOMPARE(reset.size(), 1);
    QCOMPARE(inserted.size(), 0);
    QCOMPARE(removed.size(), 0);
    QCOMPARE(changed.size(), 0);
    QCOMPARE(header.size(), 1);
    QCOMPARE(model.rowCount(), 4);

    // The same count again: the caption text does not change, the header is not repainted.
    model.rebuild(kThreeUsers + QStringLiteral("Женя|Онлайн|Нет|10.0.0.5|1.7.7|1 мин|2|;"));
    QCOMPARE(header.size(), 1);
    QCOMPARE(model.entry(3).Nick, QStringLiteral("Женя"));
}

void RosterModelTest::emptyRebuildKeepsCaption()
{
    RosterModel model;
    QCOMPARE(model.caption(), QStringLiteral("В сети (0)"));
    model.rebuild(kThreeUsers);
    QCOMPARE(model.caption(), QStringLiteral("В сети (3)"));
    const RebuildResult result = model.rebuild(QStringLiteral("остаток без разделителя"));
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(result.rows, 0);
    QVERIFY(!result.anyEntry);
    QCOMPARE(model.caption(), QStringLiteral("В сети (3)"));
}

void RosterModelTest::captionText()
{
    QCOMPARE(RosterModel::caption(0), QStringLiteral("В сети (0)"));
    QCOMPARE(RosterModel::caption(1000), QStringLiteral("В сети (1000)"));
    RosterModel model;
    QSignalSpy header(&model, &QAbstractItemModel::headerDataChanged);
    model.setCaption(RosterModel::caption(12));
    QCOMPARE(header.size(), 1);
    QCOMPARE(header.first().at(0).value<Qt::Orientation>(), Qt::Horizontal);
    QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("В сети (12)"));
}

void RosterModelTest::updateRow_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("updated");
    QTest::addColumn<QStringList>("rows");

    const QString a = row("Аня", 0, "Онлайн", "Нет", "10.0.0.1", "1.7.7", "3 мин");
    const QString b = row("Борис", 1, "Отошёл", "Да", "10.0.0.2", "1.7.6", "Нет данных мин");
    const QString c = row("Admin", 5, "Не беспокоить", "Нет", "10.0.0.3", "1.7.7", "100 мин");

    QTest::newRow("rename and status")
        << QStringLiteral("1|Боря|Готов поболтать|Нет|") << true
        << QStringList{a, row("Боря", 4, "Готов поболтать", "Нет", "10.0.0.2", "1.7.6", "Нет данных мин"), c};
    QTest::newRow("unknown status keeps the picture")
        << QStringLiteral("1|Борис|Занят|Да|") << true
        << QStringList{a, row("Борис", 1, "Занят", "Да", "10.0.0.2", "1.7.6", "Нет данных мин"), c};
    QTest::newRow("fields after the fourth are not read")
        << QStringLiteral("0|Аня|Отключен|Да|5|лишнее|") << true
        << QStringList{row("Аня", 3, "Отключен", "Да", "10.0.0.1", "1.7.7", "3 мин"), b, c};
    QTest::newRow("missing fields are empty")
        << QStringLiteral("2|") << true
        << QStringList{a, b, row("", 5, "", "", "10.0.0.3", "1.7.7", "100 мин")};
    QTest::newRow("index past the last row") << QStringLiteral("3|Z|Онлайн|Нет|") << false << QStringList{a, b, c};
    QTest::newRow("negative index") << QStringLiteral("-1|Z|Онлайн|Нет|") << false << QStringList{a, b, c};
    QTest::newRow("huge index") << QStringLiteral("99999999999|Z|Онлайн|Нет|") << false << QStringList{a, b, c};
}

void RosterModelTest::updateRow()
{
    QFETCH(QString, body);
    QFETCH(bool, updated);
    QFETCH(QStringList, rows);

    RosterModel model;
    model.rebuild(kThreeUsers);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy header(&model, &QAbstractItemModel::headerDataChanged);

    const platform::Result<wire::RowUpdate> update = wire::readRowUpdate(body);
    QVERIFY(update);
    const UpdateOutcome outcome = model.updateRow(*update);
    QCOMPARE(outcome, updated ? UpdateOutcome::Updated : UpdateOutcome::NoSuchRow);
    QCOMPARE(rowsText(model), rows);
    QCOMPARE(changed.size(), updated ? 1 : 0);
    QCOMPARE(header.size(), 0);
    QCOMPARE(model.caption(), QStringLiteral("В сети (3)"));
    if (updated) {
        const int index = body.section(u'|', 0, 0).toInt();
        QCOMPARE(changed.first().at(0).toModelIndex().row(), index);
        QCOMPARE(changed.first().at(1).toModelIndex().row(), index);
    }
}

void RosterModelTest::lastRowWithNick_data()
{
    QTest::addColumn<QString>("nick");
    QTest::addColumn<bool>("skipAdmin");
    QTest::addColumn<int>("row");
    QTest::newRow("last match wins") << QStringLiteral("Аня") << true << 2;
    QTest::newRow("Admin skipped") << QStringLiteral("Admin") << true << -1;
    QTest::newRow("Admin counted") << QStringLiteral("Admin") << false << 3;
    QTest::newRow("case matters") << QStringLiteral("аня") << false << -1;
    QTest::newRow("no such nick") << QStringLiteral("Нет такого") << false << -1;
    QTest::newRow("empty nick matches nothing here") << QString() << false << -1;
}

void RosterModelTest::lastRowWithNick()
{
    QFETCH(QString, nick);
    QFETCH(bool, skipAdmin);
    QFETCH(int, row);
    RosterModel model;
    model.rebuild(QStringLiteral("Аня|Онлайн|||||0|;Admin|Онлайн|||||0|;Аня|Онлайн|||||0|;Admin|Онлайн|||||0|;"));
    QCOMPARE(model.lastRowWithNick(nick, skipAdmin), row);
}

void RosterModelTest::setRowStatusImage()
{
    RosterModel model;
    model.rebuild(kThreeUsers);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.setRowStatusImage(2, 1);
    QCOMPARE(model.entry(2).StatusImage, 1);
    // Only the picture: the status name is the server's to change.
    QCOMPARE(model.entry(2).Status, QStringLiteral("Не беспокоить"));
    QCOMPARE(changed.size(), 1);
    model.setRowStatusImage(3, 0);
    model.setRowStatusImage(-1, 0);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(rowsText(model).size(), 3);
}

void RosterModelTest::clearKeepsCaption()
{
    RosterModel model;
    model.rebuild(kThreeUsers);
    model.clear();
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.caption(), QStringLiteral("В сети (3)"));
    QCOMPARE(model.entry(0).Nick, QString());
    QCOMPARE(model.entry(0).StatusImage, -1);
}

void RosterModelTest::rolesCarryTheHiddenFields()
{
    RosterModel model;
    model.rebuild(kThreeUsers);
    QCOMPARE(static_cast<const QAbstractItemModel &>(model).columnCount(), 1);
    const QModelIndex b = model.index(1);
    QCOMPARE(b.data(Qt::DisplayRole).toString(), QStringLiteral("Борис"));
    QCOMPARE(b.data(RosterModel::StatusRole).toString(), QStringLiteral("Отошёл"));
    QCOMPARE(b.data(RosterModel::BanRole).toString(), QStringLiteral("Да"));
    QCOMPARE(b.data(RosterModel::AddressRole).toString(), QStringLiteral("10.0.0.2"));
    QCOMPARE(b.data(RosterModel::VersionRole).toString(), QStringLiteral("1.7.6"));
    QCOMPARE(b.data(RosterModel::OnlineRole).toString(), QStringLiteral("Нет данных мин"));
    QCOMPARE(b.data(Qt::ToolTipRole).toString(), QStringLiteral("Борис — Отошёл"));
    QVERIFY(!(b.flags() & Qt::ItemIsEditable));
    QVERIFY(b.flags() & Qt::ItemIsSelectable);
    QVERIFY(!model.index(3).data().isValid());
}

void RosterModelTest::statusImageIsARole()
{
    RosterModel model;
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.rebuild(QStringLiteral("A|Онлайн|||||0|;B|Занят|||||0|;C|Отключен|||||0|;"));
    QCOMPARE(model.index(0).data(RosterModel::StatusImageRole).toInt(), 0);
    // No picture for a status outside the six.
    QCOMPARE(model.index(1).data(RosterModel::StatusImageRole).toInt(), -1);
    QCOMPARE(model.index(2).data(RosterModel::StatusImageRole).toInt(), 3);
    // The model holds no pictures: the view draws them.
    QVERIFY(!model.index(0).data(Qt::DecorationRole).isValid());
    model.setRowStatusImage(1, 2);
    QCOMPARE(model.index(1).data(RosterModel::StatusImageRole).toInt(), 2);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.first().at(2).value<QList<int>>(), QList<int>{RosterModel::StatusImageRole});
}

void RosterModelTest::passesTheModelTester()
{
    RosterModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.rebuild(kThreeUsers);
    model.updateRow({1, QStringLiteral("Б"), QStringLiteral("Онлайн"), QStringLiteral("Нет")});
    model.updateRow({5, QStringLiteral("Б"), QStringLiteral("Онлайн"), QStringLiteral("Нет")});
    model.setRowStatusImage(0, 3);
    model.setCaption(QStringLiteral("x"));
    model.rebuild(QString());
    model.rebuild(kThreeUsers);
    model.clear();
    model.clear();
}

QTEST_MAIN(RosterModelTest)
#include "tst_rostermodel.moc"

#include "roster/RosterModel.h"
#include "ui/ProfileDialog.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

namespace {
QLabel *field(ProfileDialog &form, const char *name)
{
    return form.findChild<QLabel *>(QString::fromLatin1(name));
}

QLabel *captionOf(ProfileDialog &form, QWidget *value)
{
    for (QLabel *label : form.findChildren<QLabel *>())
        if (label->buddy() == value)
            return label;
    return nullptr;
}
} // namespace

class ProfileDialogTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initialTexts_data();
    void initialTexts();
    void windowShape();
    void fill_data();
    void fill();
    void enterCloses();
    void screenshot();
};

void ProfileDialogTest::initialTexts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("text");
    QTest::newRow("anick") << "anick"
                           << ""
                           << "User";
    QTest::newRow("astatus") << "astatus"
                             << "Статус:"
                             << "Онлайн";
    QTest::newRow("aban") << "aban"
                          << "Бан чата:"
                          << "Нет";
    QTest::newRow("aip") << "aip"
                         << "IP:"
                         << "Нет данных";
    QTest::newRow("aonline") << "aonline"
                             << "В сети:"
                             << "1 мин";
    QTest::newRow("aversion") << "aversion"
                              << "Версия клиента:"
                              << "1.7";
}

void ProfileDialogTest::initialTexts()
{
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QString, text);
    ProfileDialog form;
    QLabel *value = form.findChild<QLabel *>(name);
    QVERIFY(value);
    QCOMPARE(value->text(), text);
    if (!caption.isEmpty()) {
        QLabel *label = captionOf(form, value);
        QVERIFY(label);
        QCOMPARE(label->text(), caption);
    }
}

void ProfileDialogTest::windowShape()
{
    ProfileDialog form;
    QCOMPARE(form.windowTitle(), QStringLiteral("Информация пользователя"));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.size(), QSize(321, 223));
    QCOMPARE(form.minimumSize(), form.maximumSize());
    const QRect screen = form.screen()->availableGeometry();
    QVERIFY(qAbs(form.frameGeometry().center().x() - screen.center().x()) <= 1);
    QVERIFY(qAbs(form.frameGeometry().center().y() - screen.center().y()) <= 1);

    auto *close = form.findChild<QPushButton *>(QStringLiteral("Button1"));
    QVERIFY(close);
    QCOMPARE(close->text(), QStringLiteral("Закрыть"));
    QVERIFY(close->isDefault());
    // The nick stands out from the rows below it.
    QVERIFY(field(form, "anick")->font().bold());
    QVERIFY(field(form, "anick")->font().pointSizeF() > field(form, "astatus")->font().pointSizeF());
    // Everything fits inside the fixed window.
    for (QWidget *w : form.findChildren<QWidget *>())
        if (w->isVisible())
            QVERIFY2(form.rect().contains(QRect(w->mapTo(&form, QPoint(0, 0)), w->size())),
                     qPrintable(w->objectName()));
}

void ProfileDialogTest::fill_data()
{
    QTest::addColumn<QString>("online");
    QTest::addColumn<QString>("shown");
    QTest::newRow("minutes") << "42 мин"
                             << "42 мин";
    QTest::newRow("no data") << "Нет данных мин"
                             << "Нет данных";
}

void ProfileDialogTest::fill()
{
    QFETCH(QString, online);
    QFETCH(QString, shown);
    ProfileDialog form;
    RosterEntry e;
    e.Nick = QStringLiteral("Борис");
    e.StatusImage = 1;
    e.Status = QStringLiteral("Отошёл");
    e.Ban = QStringLiteral("Да");
    e.Address = QStringLiteral("10.0.0.2");
    e.Version = QStringLiteral("1.7.6");
    e.Online = online;
    form.fill(e);
    QCOMPARE(field(form, "anick")->text(), QStringLiteral("Борис"));
    QCOMPARE(field(form, "astatus")->text(), QStringLiteral("Отошёл"));
    QCOMPARE(field(form, "aban")->text(), QStringLiteral("Да"));
    QCOMPARE(field(form, "aip")->text(), QStringLiteral("10.0.0.2"));
    QCOMPARE(field(form, "aonline")->text(), shown);
    QCOMPARE(field(form, "aversion")->text(), QStringLiteral("1.7.6"));

    // Markup in a nick is shown as typed.
    e.Nick = QStringLiteral("<b>x</b>");
    form.fill(e);
    QCOMPARE(field(form, "anick")->textFormat(), Qt::PlainText);
}

void ProfileDialogTest::enterCloses()
{
    ProfileDialog form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QSignalSpy accepted(&form, &QDialog::accepted);
    QTest::keyClick(&form, Qt::Key_Return);
    QCOMPARE(accepted.size(), 1);
    QVERIFY(!form.isVisible());
    // Hidden, not destroyed: the fields keep their texts.
    QCOMPARE(field(form, "aversion")->text(), QStringLiteral("1.7"));
}

void ProfileDialogTest::screenshot()
{
    ProfileDialog form;
    RosterEntry e;
    e.Nick = QStringLiteral("Борис");
    e.Status = QStringLiteral("Отошёл");
    e.Ban = QStringLiteral("Нет");
    e.Address = QStringLiteral("192.168.100.200");
    e.Version = QStringLiteral("1.7.7");
    e.Online = QStringLiteral("Нет данных мин");
    form.fill(e);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const QImage shot = form.grab().toImage();
    QCOMPARE(shot.size() / shot.devicePixelRatio(), QSize(321, 223));
    // For a look at the window: ZARNIK_SCREENSHOT_DIR=/tmp writes /tmp/anketa.png.
    const QString folder = qEnvironmentVariable("ZARNIK_SCREENSHOT_DIR");
    if (!folder.isEmpty())
        QVERIFY(shot.save(folder + QStringLiteral("/anketa.png")));
}

QTEST_MAIN(ProfileDialogTest)
#include "tst_profiledialog.moc"

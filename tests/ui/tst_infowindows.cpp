#include "directory/Mirrors.h"
#include "protocol/ClientState.h"
#include "ui/AboutDialog.h"
#include "ui/InfoWindow.h"
#include "ui/NewsWindow.h"
#include "ui/PrivateMessagePopup.h"
#include "Controls.h"

#include <QDir>
#include <QApplication>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {
QString field(const InfoWindow &info, const char *name)
{
    const auto *value = info.findChild<QLabel *>(QString::fromLatin1(name));
    return value ? value->text() : u"<no such field>"_s;
}
} // namespace

class TestInfoWindows : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void infoInitialTexts_data();
    void infoInitialTexts();
    void infoLayout();
    void infoSetters();
    void infoRefreshesHostAndBanOnEachShow();

    void newsShowsOnlyTheLastText();
    void newsLayout();

    void aboutShowsVersionAndOpensLinks();

    void popupLayout();
    void popupPlacement_data();
    void popupPlacement();
    void popupDeadlineIsNotRestartedByASecondMessage();
    void popupHidesWhenItsTimerFires();
    void popupClickBringsTheMainWindowBack();

    void screenshots();
};

void TestInfoWindows::infoInitialTexts_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("text");
    QTest::newRow("lnick") << u"lnick"_s << u"Пользователь"_s << u"Ник:"_s << u"User"_s;
    QTest::newRow("lban") << u"lban"_s << u"Пользователь"_s << u"Бан чата:"_s << u"нет"_s;
    QTest::newRow("labelhost") << u"labelhost"_s << u"Пользователь"_s << u"Хост:"_s << u"неизвестно"_s;
    QTest::newRow("labelid") << u"labelid"_s << u"Пользователь"_s << u"Ваш ID:"_s << u"нет"_s;
    QTest::newRow("lhost") << u"lhost"_s << u"Подключение"_s << u"Хост:"_s << u"localhost"_s;
    QTest::newRow("lport") << u"lport"_s << u"Подключение"_s << u"Порт:"_s << u"2009"_s;
    QTest::newRow("BufLabel") << u"BufLabel"_s << u"Подключение"_s << u"Передано:"_s << u"0"_s;
}

void TestInfoWindows::infoInitialTexts()
{
    QFETCH(QString, field);
    QFETCH(QString, group);
    QFETCH(QString, caption);
    QFETCH(QString, text);
    InfoWindow info;
    auto *value = info.findChild<QLabel *>(field);
    QVERIFY(value);
    QCOMPARE(value->text(), text);
    auto *box = qobject_cast<QGroupBox *>(value->parentWidget());
    QVERIFY(box);
    QCOMPARE(box->title(), group);
    // The caption is the field's label.
    QLabel *label = nullptr;
    for (QLabel *l : box->findChildren<QLabel *>())
        if (l->buddy() == value)
            label = l;
    QVERIFY(label);
    QCOMPARE(label->text(), caption);
}

void TestInfoWindows::infoLayout()
{
    InfoWindow info;
    QCOMPARE(info.windowTitle(), u"Сведения"_s);
    QCOMPARE(info.size(), QSize(289, 247));
    QCOMPARE(info.minimumSize(), info.maximumSize());
    QVERIFY(info.isModal());
    auto *close = info.findChild<QPushButton *>();
    QVERIFY(close);
    QCOMPARE(close->text(), u"Закрыть"_s);
    info.show();
    QVERIFY(QTest::qWaitForWindowExposed(&info));
    QTest::mouseClick(close, Qt::LeftButton);
    QVERIFY(!info.isVisible());
}

void TestInfoWindows::infoSetters()
{
    InfoWindow info;
    info.setNick(u"Анна"_s);
    info.setId(u"42"_s);
    info.setConnection(u"chat.example"_s, u"2010"_s);
    info.setTransferred(u"0,0384"_s);
    QCOMPARE(field(info, "lnick"), u"Анна"_s);
    QCOMPARE(field(info, "labelid"), u"42"_s);
    QCOMPARE(field(info, "lhost"), u"chat.example"_s);
    QCOMPARE(field(info, "lport"), u"2010"_s);
    QCOMPARE(field(info, "BufLabel"), u"0,0384"_s);
    // Texts are shown as they are, never as markup.
    info.setNick(u"<b>x</b>"_s);
    QCOMPARE(info.findChild<QLabel *>(u"lnick"_s)->textFormat(), Qt::PlainText);
}

void TestInfoWindows::infoRefreshesHostAndBanOnEachShow()
{
    ClientState state;
    state.HostName = u"desk.local"_s;
    state.Banned = true;
    InfoWindow info(nullptr, &state);
    info.setId(u"7"_s);
    // Hidden: the two fields wait for the next opening.
    QCOMPARE(field(info, "labelhost"), u"неизвестно"_s);
    QCOMPARE(field(info, "lban"), u"нет"_s);

    info.show();
    QCOMPARE(field(info, "labelhost"), u"desk.local"_s);
    QCOMPARE(field(info, "lban"), u"да"_s);
    QCOMPARE(field(info, "labelid"), u"7"_s);

    // A change while open shows only after closing and opening again.
    state.Banned = false;
    state.HostName = u"other"_s;
    info.show();
    QCOMPARE(field(info, "lban"), u"да"_s);
    info.hide();
    info.show();
    QCOMPARE(field(info, "lban"), u"нет"_s);
    QCOMPARE(field(info, "labelhost"), u"other"_s);
    info.hide();

    InfoWindow bare;
    bare.prepareShow(u"h"_s, true);
    QCOMPARE(field(bare, "labelhost"), u"h"_s);
    QCOMPARE(field(bare, "lban"), u"да"_s);
    bare.show();
    QCOMPARE(field(bare, "lban"), u"да"_s);
}

void TestInfoWindows::newsShowsOnlyTheLastText()
{
    NewsWindow news;
    auto *memo = control<QPlainTextEdit>(news, "MemoNews");
    QVERIFY(!news.isVisible());
    news.showNews(u"первая новость\r\nстрока 2"_s);
    QVERIFY(news.isVisible());
    QVERIFY(!news.isModal());
    news.showNews(u"вторая\nновость"_s);
    QCOMPARE(memo->toPlainText(), u"вторая\nновость"_s);
    news.showNews(QString());
    QVERIFY(news.isVisible());
    QCOMPARE(memo->toPlainText(), QString());
    QTest::mouseClick(control<QPushButton>(news, "Button1"), Qt::LeftButton);
    QVERIFY(!news.isVisible());
}

void TestInfoWindows::newsLayout()
{
    NewsWindow news;
    auto *memo = control<QPlainTextEdit>(news, "MemoNews");
    auto *close = control<QPushButton>(news, "Button1");
    QCOMPARE(news.windowTitle(), u"Новости сервера"_s);
    QCOMPARE(news.size(), QSize(288, 327));
    QCOMPARE(news.minimumSize(), news.maximumSize());
    QCOMPARE(memo->size(), QSize(273, 281));
    QVERIFY(memo->isReadOnly());
    QCOMPARE(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(memo->font().family(), u"Tahoma"_s);
    QCOMPARE(memo->font().pixelSize(), 11);
    QCOMPARE(close->text(), u"Закрыть"_s);
    news.show();
    QVERIFY(QTest::qWaitForWindowExposed(&news));
    // The button spans the window under the text box.
    QVERIFY(close->width() >= memo->width());
    QVERIFY(close->geometry().top() >= memo->geometry().bottom());
    QVERIFY(close->geometry().bottom() < news.height());
}

void TestInfoWindows::aboutShowsVersionAndOpensLinks()
{
    AboutDialog about;
    QList<QUrl> opened;
    about.openUrl = [&](const QUrl &url) { opened << url; };
    QCOMPARE(about.windowTitle(), u"О программе"_s);
    QCOMPARE(about.size(), QSize(373, 215));
    QCOMPARE(AboutDialog::version(), u"1.7.7"_s);
    QCOMPARE(about.versionLabel->text(), u"1.7.7"_s);
    QVERIFY(about.versionLabel->alignment() & Qt::AlignRight);
    QCOMPARE(about.nameLabel->text(), u"Zarnik Client"_s);
    QCOMPARE(about.okButton->text(), u"OK"_s);
    QVERIFY(about.okButton->isDefault());
    QCOMPARE(about.picture->size(), QSize(48, 48));

    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    // The version sits at the top right, the links at the bottom, home page on the left.
    QVERIFY(about.versionLabel->geometry().right() > about.width() * 3 / 4);
    QVERIFY(about.versionLabel->geometry().top() < about.height() / 4);
    QVERIFY(about.homePageLink->geometry().center().x() < about.makerSiteLink->geometry().center().x());

    QTest::mouseClick(about.homePageLink, Qt::LeftButton, {}, QPoint(4, about.homePageLink->height() / 2));
    QTest::mouseClick(about.makerSiteLink, Qt::LeftButton, {}, QPoint(4, about.makerSiteLink->height() / 2));
    QCOMPARE(opened, (QList<QUrl>{QUrl(mirrors::baseAddresses()[3]), QUrl(mirrors::baseAddresses()[0])}));

    QTest::keyClick(&about, Qt::Key_Return);
    QVERIFY(!about.isVisible());
}

void TestInfoWindows::popupLayout()
{
    PrivateMessagePopup popup;
    QCOMPARE(popup.size(), QSize(241, 64));
    QVERIFY(popup.windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(popup.windowFlags() & Qt::WindowStaysOnTopHint);
    QCOMPARE(popup.windowTitle(), u"Сообщение"_s);
    QCOMPARE(popup.nickLabel->text(), u"User"_s);
    QCOMPARE(popup.textLabel->text(), u"Message"_s);
    QVERIFY(popup.nickLabel->font().bold());
    QCOMPARE(popup.nickLabel->font().pixelSize(), 12);
    QCOMPARE(popup.textLabel->font().pixelSize(), 11);
    QCOMPARE(popup.nickLabel->font().family(), u"Tahoma"_s);
    const QColor ink(59, 90, 130);
    QCOMPARE(popup.nickLabel->palette().color(QPalette::WindowText), ink);
    QCOMPARE(popup.textLabel->palette().color(QPalette::WindowText), ink);
    QVERIFY(popup.textLabel->wordWrap());
    QCOMPARE(popup.textLabel->size(), QSize(169, 33));
    QCOMPARE(popup.picture->size(), QSize(48, 48));
    QVERIFY(popup.picture->geometry().right() < popup.textLabel->x());
    QVERIFY(popup.textLabel->geometry().right() < popup.width());
    QCOMPARE(popup.panel->geometry(), popup.rect());
    QCOMPARE(popup.panel->cursor().shape(), Qt::PointingHandCursor);
    QVERIFY(popup.hideTimer->isSingleShot());
    QCOMPARE(popup.hideTimer->interval(), 4000);
    QVERIFY(!popup.hideTimer->isActive());
}

void TestInfoWindows::popupPlacement_data()
{
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<QPoint>("place");
    QTest::newRow("1024x768") << QRect(0, 0, 1024, 768) << QPoint(1024 - 241 - 1, 768 - 64 - 33);
    QTest::newRow("1920x1080") << QRect(0, 0, 1920, 1080) << QPoint(1678, 983);
    QTest::newRow("offset") << QRect(100, 50, 800, 600) << QPoint(100 + 800 - 242, 50 + 600 - 97);
}

void TestInfoWindows::popupPlacement()
{
    QFETCH(QRect, screen);
    QFETCH(QPoint, place);
    QCOMPARE(PrivateMessagePopup::placeFor(screen), place);
    // And on the screen the test runs on.
    PrivateMessagePopup popup;
    popup.showMessage(u"a"_s, u"b"_s);
    QCOMPARE(popup.pos(), PrivateMessagePopup::placeFor(QGuiApplication::primaryScreen()->geometry()));
    popup.hide();
}

void TestInfoWindows::popupDeadlineIsNotRestartedByASecondMessage()
{
    PrivateMessagePopup popup;
    popup.showMessage(u"Анна"_s, u"привет"_s);
    QVERIFY(popup.isVisible());
    QVERIFY(popup.hideTimer->isActive());
    QVERIFY(popup.hideTimer->remainingTime() > 3500);
    QCOMPARE(popup.nickLabel->text(), u"Анна"_s);
    QCOMPARE(popup.textLabel->text(), u"привет"_s);

    // Some time passes while it is shown; a second message keeps the first deadline.
    QVERIFY(popup.hideTimer->remainingTime() > 3900);
    QVERIFY(QTest::qWaitFor([&] { return popup.hideTimer->remainingTime() < 3800; }));
    const int left = popup.hideTimer->remainingTime();
    popup.showMessage(u"Борис"_s, u"второе сообщение"_s);
    QVERIFY(popup.hideTimer->isActive());
    QVERIFY2(popup.hideTimer->remainingTime() <= left, qPrintable(QString::number(popup.hideTimer->remainingTime())));
    QCOMPARE(popup.nickLabel->text(), u"Борис"_s);
    QCOMPARE(popup.textLabel->text(), u"второе сообщение"_s);

    // Hidden, the timer stops; the next message starts a new 4000 ms.
    popup.hide();
    QVERIFY(!popup.hideTimer->isActive());
    popup.showMessage(u"В"_s, u"третье"_s);
    QVERIFY(popup.hideTimer->remainingTime() > 3900);
    popup.hide();
}

void TestInfoWindows::popupHidesWhenItsTimerFires()
{
    PrivateMessagePopup popup;
    popup.showMessage(u"a"_s, u"b"_s);
    QVERIFY(QMetaObject::invokeMethod(popup.hideTimer, "timeout"));
    QVERIFY(!popup.isVisible());
    QVERIFY(!popup.hideTimer->isActive());
}

void TestInfoWindows::popupClickBringsTheMainWindowBack()
{
    PrivateMessagePopup popup;
    int activations = 0;
    popup.setActivateMainWindow([&] { ++activations; });
    for (QWidget *target : {static_cast<QWidget *>(popup.textLabel), static_cast<QWidget *>(popup.picture),
                            static_cast<QWidget *>(popup.nickLabel), static_cast<QWidget *>(popup.panel)}) {
        popup.showMessage(u"a"_s, u"b"_s);
        QVERIFY(QTest::qWaitForWindowExposed(&popup));
        QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
        QVERIFY2(!popup.isVisible(), qPrintable(target->objectName()));
        QVERIFY(!popup.hideTimer->isActive());
    }
    QCOMPARE(activations, 4);
    // A right click is no click on the pop-up.
    popup.showMessage(u"a"_s, u"b"_s);
    QVERIFY(QTest::qWaitForWindowExposed(&popup));
    QTest::mouseClick(popup.panel, Qt::RightButton, {}, popup.panel->rect().center());
    QVERIFY(popup.isVisible());
    QCOMPARE(activations, 4);
}

void TestInfoWindows::screenshots()
{
    const QString folder = qEnvironmentVariable("ZARNIK_SCREENSHOTS");
    if (folder.isEmpty())
        QSKIP("ZARNIK_SCREENSHOTS not set");
    QDir().mkpath(folder);
    ClientState state;
    state.HostName = u"desk.example.net"_s;
    InfoWindow info(nullptr, &state);
    info.setNick(u"Длинный_ник_пользователя"_s);
    info.show();
    QVERIFY(QTest::qWaitForWindowExposed(&info));
    QVERIFY(info.grab().save(folder + u"/info.png"_s));

    NewsWindow news;
    QString text;
    for (int i = 1; i <= 30; ++i)
        text += u"Новость номер %1: сервер обновлён, добро пожаловать в чат!\n"_s.arg(i);
    news.showNews(text);
    QVERIFY(QTest::qWaitForWindowExposed(&news));
    QVERIFY(news.grab().save(folder + u"/news.png"_s));

    AboutDialog about;
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    QVERIFY(about.grab().save(folder + u"/about.png"_s));

    PrivateMessagePopup popup;
    popup.showMessage(u"Анна"_s, u"Привет! Это длинное личное сообщение, которое не влезет в две строки"_s);
    QVERIFY(QTest::qWaitForWindowExposed(&popup));
    QVERIFY(popup.grab().save(folder + u"/popup.png"_s));
}

QTEST_MAIN(TestInfoWindows)
#include "tst_infowindows.moc"

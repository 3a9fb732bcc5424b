// The informer at the foot of the conversation panes: what it shows before and after the news
// of a connection, how it looks under the pointer and under every theme, and what a click opens.
#include "ClientFixture.h"
#include "Controls.h"
#include "HttpTestServer.h"

#include "directory/Mirrors.h"
#include "directory/NewsDownload.h"
#include "ui/ConversationLog.h"
#include "ui/InformerLabel.h"
#include "ui/ThemeEngine.h"
#include "wire/Codec.h"

#include <QComboBox>
#include <QEnterEvent>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(HttpTestServer::Mode)

namespace {
const QString kChatAddress = u"127.0.121.2"_s;
constexpr quint16 kChatPort = 24009;

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<no file>");
}

void hover(QWidget *w, bool on)
{
    if (on) {
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), w->mapToGlobal(QPointF(2, 2)));
        QCoreApplication::sendEvent(w, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(w, &leave);
    }
}

QColor shownColour(const QLabel *label) { return label->palette().color(QPalette::Active, QPalette::WindowText); }
} // namespace

class TestInformer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();

    void startCaptionAndDefaultLink();
    void pointerTurnsItRed();
    void newsOfTheConnection();
    void optionsDecideTheRequest_data();
    void optionsDecideTheRequest();
    void newsFile_data();
    void newsFile();
    void longCaptionKeepsTheWindowNarrow();
    void readableUnderEveryTheme();

private:
    // A client whose news cache lies in the test's folder and whose opened links are recorded.
    std::unique_ptr<ClientFixture> client();
    InformerLabel *label(ClientFixture &f) { return control<InformerLabel>(*f.w, "LabelInformation"); }
    bool waitWhileFetching(ClientFixture &f)
    {
        return QTest::qWaitFor([&] { return f.w->session().news().stage() != NewsDownload::Stage::Fetching; }, 20000);
    }

    HttpTestServer m_site;
    QTemporaryDir m_siteRoot;
    std::unique_ptr<QTemporaryDir> m_programDir;
    QList<QUrl> m_opened;
};

void TestInformer::initTestCase()
{
    QVERIFY(m_siteRoot.isValid());
    m_site.setRoot(m_siteRoot.path());
    QVERIFY(m_site.listen(u"127.0.121.1"_s));
    // Read once, at the first address asked for: before any window exists.
    qputenv(mirrors::kBaseVariable, m_site.baseUrl().toUtf8());
    QCOMPARE(mirrors::baseAddresses()[0], m_site.baseUrl() + u"/mirror1"_s);
}

void TestInformer::init()
{
    m_site.mode = HttpTestServer::Mode::Serve;
    m_site.clear();
    for (int i = 1; i <= 4; ++i)
        QFile::remove(m_siteRoot.filePath(u"mirror%1/news.dat"_s.arg(i)));
    m_programDir = std::make_unique<QTemporaryDir>();
    m_opened.clear();
}

std::unique_ptr<ClientFixture> TestInformer::client()
{
    auto f = std::make_unique<ClientFixture>();
    f->w->session().news().setCacheFile(m_programDir->filePath(u"Data/News.dat"_s));
    f->w->openLinkHook = [this](const QUrl &url) { m_opened << url; };
    return f;
}

void TestInformer::startCaptionAndDefaultLink()
{
    auto f = client();
    InformerLabel *informer = label(*f);
    QVERIFY(informer);
    QCOMPARE(informer->text(), u"Новости Zarnik"_s);
    QCOMPARE(informer->textFormat(), Qt::PlainText);
    QVERIFY(informer->font().bold());
    QVERIFY(informer->alignment() & Qt::AlignRight);
    QCOMPARE(informer->cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(informer->accessibleName(), u"Новости Zarnik"_s);
    // Blue, the classic pure one under a light theme.
    QVERIFY(!ThemeEngine::shared().currentPalette().dark);
    QCOMPARE(shownColour(informer), QColor(0, 0, 255));

    // Before any news, a click opens the default link: mirror 1 without its scheme, behind "http://".
    f->w->show();
    QVERIFY(QTest::qWaitForWindowExposed(f->w.get()));
    QVERIFY(informer->isVisible());
    // Laid out with room to spare, the caption reads whole.
    QCOMPARE(informer->text(), u"Новости Zarnik"_s);
    QVERIFY(informer->width() >= informer->sizeHint().width());
    QCOMPARE(informer->informer().link, mirrors::defaultInformerLink());
    QTest::mouseClick(informer, Qt::LeftButton, {}, informer->rect().center());
    QCOMPARE(m_opened, QList<QUrl>{QUrl(u"http://"_s + mirrors::defaultInformerLink())});
    // A press that ends outside the label is no click.
    QTest::mousePress(informer, Qt::LeftButton, {}, informer->rect().center());
    QTest::mouseRelease(informer, Qt::LeftButton, {}, informer->rect().bottomRight() + QPoint(5, 5));
    QCOMPARE(m_opened.size(), 1);
}

void TestInformer::pointerTurnsItRed()
{
    auto f = client();
    InformerLabel *informer = label(*f);
    hover(informer, true);
    QVERIFY(informer->isHovered());
    QCOMPARE(shownColour(informer), QColor(255, 0, 0));
    hover(informer, false);
    QCOMPARE(shownColour(informer), QColor(0, 0, 255));
}

void TestInformer::newsOfTheConnection()
{
    const QByteArray news = codec::encode(u"Открыт новый сервер!\r\nexample.org/novosti?id=7\r\nне читается\r\n"_s);
    m_site.putFile(u"mirror1/news.dat"_s, news);
    auto f = client();
    ScriptedChat chat;
    QVERIFY(chat.listen(kChatAddress, kChatPort));
    QVERIFY(logIn(*f, chat, kChatAddress, kChatPort, u"Анна"_s));

    // The established connection brings the side connection and the news request.
    QVERIFY(m_site.waitForRequests(1));
    QVERIFY(chat.side.waitForConnections(1));
    const QByteArray head = m_site.requests().first();
    QCOMPARE(HttpTestServer::requestLine(head), QByteArray("GET /mirror1/news.dat HTTP/1.1"));
    QCOMPARE(HttpTestServer::headerValues(head, "User-Agent"), QList<QByteArray>{"Mozilla/3.0 (compatible; Indy Library)"});
    QCOMPARE(HttpTestServer::headerValues(head, "Accept"), QList<QByteArray>{"text/html, */*"});
    QVERIFY(waitWhileFetching(*f));

    // Cached at once; the informer changes only after the pause, while the chat goes on.
    NewsDownload &download = f->w->session().news();
    QCOMPARE(download.stage(), NewsDownload::Stage::Pausing);
    QCOMPARE(download.pauseTimer().interval(), 12000);
    QCOMPARE(fileBytes(download.cacheFile()), news);
    QCOMPARE(label(*f)->text(), u"Новости Zarnik"_s);
    chat.main.send(0, u"#MБоб;привет"_s);
    QTRY_VERIFY(f->w->publicPane()->document()->toPlainText().contains(u"привет"_s));

    download.pauseElapsed();
    QCOMPARE(label(*f)->text(), u"Открыт новый сервер!"_s);
    QTest::mouseClick(label(*f), Qt::LeftButton, {}, label(*f)->rect().center());
    QCOMPARE(m_opened, QList<QUrl>{QUrl(u"http://example.org/novosti?id=7"_s)});
    QVERIFY(f->boxes.isEmpty());

    // A disconnection leaves the informer as it is.
    f->w->disconnectFromServer();
    QTRY_VERIFY(!f->w->session().mainConnection()->isOpen());
    QCOMPARE(label(*f)->text(), u"Открыт новый сервер!"_s);
}

void TestInformer::optionsDecideTheRequest_data()
{
    QTest::addColumn<bool>("informers");
    QTest::addColumn<int>("systemServer");       // index in the chooser
    QTest::addColumn<QByteArray>("requestLine"); // empty: none
    QTest::newRow("Информеры off") << false << 0 << QByteArray();
    QTest::newRow("mirror 2 chosen") << true << 1 << QByteArray("GET /mirror2/news.dat HTTP/1.1");
    QTest::newRow("mirror 4 chosen") << true << 3 << QByteArray("GET /mirror4/news.dat HTTP/1.1");
}

void TestInformer::optionsDecideTheRequest()
{
    QFETCH(bool, informers);
    QFETCH(int, systemServer);
    QFETCH(QByteArray, requestLine);
    for (int i = 1; i <= 4; ++i)
        m_site.putFile(u"mirror%1/news.dat"_s.arg(i), "Caption\r\nexample.org\r\n");
    auto f = client();
    f->options->checkBox(&Options::Informers)->setChecked(informers);
    f->options->chooser(&Options::SystemServer)->setCurrentIndex(systemServer);
    QCOMPARE(f->options->chooser(&Options::SystemServer)->currentText(), mirrors::baseAddresses()[size_t(systemServer)]);
    ScriptedChat chat;
    QVERIFY(chat.listen(kChatAddress, kChatPort));
    QVERIFY(logIn(*f, chat, kChatAddress, kChatPort, u"Анна"_s));
    if (requestLine.isEmpty()) {
        QVERIFY(!m_site.waitForRequests(1, 300));
        QCOMPARE(f->w->session().news().stage(), NewsDownload::Stage::Idle);
        return;
    }
    QVERIFY(m_site.waitForRequests(1));
    QCOMPARE(HttpTestServer::requestLine(m_site.requests().first()), requestLine);
    QVERIFY(waitWhileFetching(*f));
}

void TestInformer::newsFile_data()
{
    QTest::addColumn<HttpTestServer::Mode>("mode");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QList<QUrl>>("opened"); // by a click afterwards

    const QString start = u"Новости Zarnik"_s;
    const QList<QUrl> defaultLink{QUrl(u"http://"_s + mirrors::defaultInformerLink())};
    using M = HttpTestServer::Mode;
    QTest::newRow("markup is shown as it stands")
        << M::Serve << QByteArray("<b>Big</b> <img src=\"x.png\"> &amp;\r\nexample.org/a\r\n")
        << u"<b>Big</b> <img src=\"x.png\"> &amp;"_s << QList<QUrl>{QUrl(u"http://example.org/a"_s)};
    // "http://" alone names no site: the link gate opens nothing.
    QTest::newRow("a caption alone: nothing to open") << M::Serve << codec::encode(u"Только заголовок"_s) << u"Только заголовок"_s
                                                      << QList<QUrl>{};
    QTest::newRow("empty first line: the start caption and link")
        << M::Serve << QByteArray("\r\nexample.org/ignored\r\n") << start << defaultLink;
    QTest::newRow("a link that is not the web: nothing to open")
        << M::Serve << QByteArray("Caption\r\nexample.org@evil.example/x\r\n") << u"Caption"_s << QList<QUrl>{};
    QTest::newRow("404: silent, nothing changes") << M::NotFound << QByteArray("Caption\r\nexample.org\r\n") << start
                                                  << defaultLink;
    QTest::newRow("50 MB: refused, silent") << M::HugeBody << QByteArray() << start << defaultLink;
}

void TestInformer::newsFile()
{
    QFETCH(HttpTestServer::Mode, mode);
    QFETCH(QByteArray, file);
    QFETCH(QString, caption);
    QFETCH(QList<QUrl>, opened);
    m_site.mode = mode;
    m_site.putFile(u"mirror1/news.dat"_s, file);
    auto f = client();
    NewsDownload &download = f->w->session().news();
    download.fetch(true, mirrors::baseAddresses()[0]);
    QVERIFY(waitWhileFetching(*f));
    if (download.stage() == NewsDownload::Stage::Pausing)
        download.pauseElapsed();
    QCOMPARE(download.stage(), NewsDownload::Stage::Idle);

    InformerLabel *informer = label(*f);
    QCOMPARE(informer->text(), caption);
    QCOMPARE(informer->textFormat(), Qt::PlainText);
    QVERIFY(f->boxes.isEmpty());
    if (mode != HttpTestServer::Mode::Serve)
        QCOMPARE(fileBytes(download.cacheFile()), QByteArray("<no file>"));
    f->w->show();
    QVERIFY(QTest::qWaitForWindowExposed(f->w.get()));
    QTest::mouseClick(informer, Qt::LeftButton, {}, informer->rect().center());
    QCOMPARE(m_opened, opened);
}

void TestInformer::longCaptionKeepsTheWindowNarrow()
{
    m_site.putFile(u"mirror1/news.dat"_s, QByteArray(400, 'W') + "\r\nexample.org\r\n");
    auto f = client();
    f->w->resize(f->w->minimumSize());
    f->w->show();
    QVERIFY(QTest::qWaitForWindowExposed(f->w.get()));
    const QSize before = f->w->minimumSizeHint();
    NewsDownload &download = f->w->session().news();
    download.fetch(true, mirrors::baseAddresses()[0]);
    QVERIFY(waitWhileFetching(*f));
    download.pauseElapsed();

    InformerLabel *informer = label(*f);
    QCOMPARE(informer->informer().caption.size(), InformerState::kMaxCaption + 1); // cut, with "…"
    QTRY_VERIFY(informer->text().endsWith(u'…'));
    QVERIFY(informer->text().size() < informer->informer().caption.size());
    QCOMPARE(f->w->minimumSizeHint(), before);
    QCOMPARE(f->w->size(), f->w->minimumSize());
    QVERIFY(f->w->rect().contains(informer->mapTo(f->w.get(), informer->rect().bottomRight())));
}

void TestInformer::readableUnderEveryTheme()
{
    auto f = client();
    InformerLabel *informer = label(*f);
    ThemeEngine &themes = ThemeEngine::shared();
    const QString before = themes.activeTheme();
    const bool wasActive = themes.isActive();
    themes.setActive(true);
    const QString folder = qEnvironmentVariable("ZARNIK_SCREENSHOT_DIR");
    for (const QString &theme : ThemeEngine::builtInThemes()) {
        themes.selectTheme(theme);
        const ThemePalette colours = themes.currentPalette();
        // The new palette reaches the widgets from the event loop.
        const QColor ground = QApplication::palette().color(QPalette::Window);
        QTRY_COMPARE(informer->palette().color(QPalette::Window), ground);
        QCOMPARE(shownColour(informer), colours.informer);
        QVERIFY2(ThemeEngine::contrastRatio(colours.informer, ground) >= 4.5,
                 qPrintable(u"%1: %2 on %3"_s.arg(theme, colours.informer.name(), ground.name())));
        hover(informer, true);
        QCOMPARE(shownColour(informer), colours.informerHover);
        // Under the light themes the pointer's red is the classic pure one: bold, and only
        // while the pointer rests on it, it reads at the large-text ratio.
        QVERIFY2(ThemeEngine::contrastRatio(colours.informerHover, ground) >= (colours.dark ? 4.5 : 3.0),
                 qPrintable(u"%1: %2 on %3"_s.arg(theme, colours.informerHover.name(), ground.name())));
        hover(informer, false);
        QCOMPARE(shownColour(informer), colours.informer);
        if (!folder.isEmpty()) {
            f->w->show();
            QVERIFY(QTest::qWaitForWindowExposed(f->w.get()));
            QVERIFY(informer->grab().save(folder + u"/informer-%1.png"_s.arg(theme)));
        }
    }
    themes.selectTheme(before);
    themes.setActive(wasActive);
}

QTEST_MAIN(TestInformer)
#include "tst_informer.moc"

// Both programs answer --help and --version from a terminal: at once, with exit code 0, and
// the client without a display to connect to.
#include "wire/Wire.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

QString program(const QString &name) { return QCoreApplication::applicationDirPath() + u'/' + name; }

} // namespace

class TestCommandLine : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void answers_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QStringList>("expected"); // each of them somewhere in the output
        const QString version = wire::kClientVersion.toString();
        QTest::newRow("client --version") << u"zarnik-client"_s << u"--version"_s << QStringList{u"Zarnik Client "_s + version + u'\n'};
        QTest::newRow("client --help") << u"zarnik-client"_s << u"--help"_s
                                       << QStringList{u"Использование: zarnik-client"_s, u"--version"_s, u"ZARNIK_LOCAL_ADDRESS"_s};
        QTest::newRow("client -h") << u"zarnik-client"_s << u"-h"_s << QStringList{u"--help"_s};
        QTest::newRow("server --version") << u"zarnik-server"_s << u"--version"_s << QStringList{u"zarnik-server "_s + version + u'\n'};
        QTest::newRow("server --help") << u"zarnik-server"_s << u"--help"_s << QStringList{u"--version"_s, u"--port"_s};
    }
    void answers()
    {
        QFETCH(QString, name);
        QFETCH(QString, argument);
        QFETCH(QStringList, expected);
        const QString path = program(name);
        if (!QFileInfo(path).isExecutable())
            QSKIP(qPrintable(name + u" is not built"_s));
        // No display at all: the client must answer before it would need one.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(u"DISPLAY"_s);
        env.remove(u"WAYLAND_DISPLAY"_s);
        env.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(path, {argument});
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        for (const QString &text : expected)
            QVERIFY2(out.contains(text), qPrintable(out));
        QCOMPARE(QString::fromUtf8(p.readAllStandardError()), QString());
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"

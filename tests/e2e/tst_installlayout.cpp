// "cmake --install" into a scratch DESTDIR, then the installed tree is checked the way the
// desktop and systemd will read it.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <dlfcn.h>
#include <unistd.h>

namespace {

// The test runs from the build's program folder, one below the build folder.
QString buildFolder() { return QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/..")).absolutePath(); }

QString cmakeCommand()
{
    QFile cache(buildFolder() + QStringLiteral("/CMakeCache.txt"));
    if (cache.open(QIODevice::ReadOnly)) {
        const QRegularExpression entry(QStringLiteral("^CMAKE_COMMAND:INTERNAL=(.*)$"),
                                       QRegularExpression::MultilineOption);
        const auto m = entry.match(QString::fromUtf8(cache.readAll()));
        if (m.hasMatch())
            return m.captured(1).trimmed();
    }
    return QStringLiteral("cmake");
}

struct Run {
    int exitCode = -1;
    QString output, errors;
};

Run run(const QString &program, const QStringList &arguments, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, arguments);
    Run r;
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        r.errors = QStringLiteral("%1 did not finish").arg(program);
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.output = QString::fromUtf8(p.readAllStandardOutput());
    r.errors = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// Values of one group of a desktop entry or a unit file: "Key=Value" lines, later ones win.
QHash<QString, QStringList> readKeyFile(const QString &path, const QString &group)
{
    QHash<QString, QStringList> values;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return values;
    QString current;
    const QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n');
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            current = line.mid(1, line.size() - 2);
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (current == group && eq > 0)
            values[line.left(eq).trimmed()] << line.mid(eq + 1).trimmed();
    }
    return values;
}

QString value(const QHash<QString, QStringList> &values, const QString &key)
{
    return values.value(key).isEmpty() ? QString() : values.value(key).last();
}

} // namespace

class InstallLayoutTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void installedTree_data();
    void installedTree();

private:
    QString install(const QString &destDir, const QString &prefix);
    void checkProgramFolder(const QString &root, const QString &prefix);
    void checkDesktopEntry(const QString &root, const QString &prefix);
    void checkIcons(const QString &root, const QString &prefix);
    void checkServerUnit(const QString &root, const QString &prefix);
    void checkDocumentation(const QString &root);
};

void InstallLayoutTest::initTestCase()
{
    if (!QFileInfo::exists(buildFolder() + QStringLiteral("/cmake_install.cmake")))
        QSKIP("not run from a CMake build folder");
}

void InstallLayoutTest::installedTree_data()
{
    QTest::addColumn<QString>("prefix");
    // The package's prefix, and another one: paths written into installed files must follow
    // the prefix of the install, not the one the build was configured with.
    QTest::newRow("/usr") << QStringLiteral("/usr");
    QTest::newRow("/opt/zarnik") << QStringLiteral("/opt/zarnik");
}

QString InstallLayoutTest::install(const QString &destDir, const QString &prefix)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DESTDIR"), destDir);
    const Run r = run(cmakeCommand(), {QStringLiteral("--install"), buildFolder(), QStringLiteral("--prefix"), prefix}, env);
    if (r.exitCode != 0)
        return r.errors + r.output;
    return {};
}

void InstallLayoutTest::installedTree()
{
    QFETCH(QString, prefix);
    QTemporaryDir dest;
    QVERIFY(dest.isValid());
    const QString failure = install(dest.path(), prefix);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    const QString root = dest.path() + prefix;
    checkProgramFolder(root, prefix);
    if (QTest::currentTestFailed())
        return;
    checkDesktopEntry(root, prefix);
    if (QTest::currentTestFailed())
        return;
    checkIcons(root, prefix);
    if (QTest::currentTestFailed())
        return;
    checkServerUnit(root, prefix);
    if (QTest::currentTestFailed())
        return;
    checkDocumentation(root);
}

// What Debian wants of every package: a manual page for each command, the copyright file,
// the changelog of this version; pages and changelog compressed at the highest level.
void InstallLayoutTest::checkDocumentation(const QString &root)
{
    const auto unpacked = [](const QString &path) {
        const Run r = run(QStringLiteral("gzip"), {QStringLiteral("-dc"), path});
        return r.exitCode == 0 ? r.output : QString();
    };
    for (const char *command : {"zarnik-client", "zarnik-server"}) {
        const QString page = root + QStringLiteral("/share/man/man1/%1.1.gz").arg(QLatin1String(command));
        const QString text = unpacked(page);
        QVERIFY2(text.startsWith(QStringLiteral(".TH %1 1 ").arg(QString::fromLatin1(command).toUpper())), qPrintable(page));
        for (const char *option : {"\\-\\-help", "\\-\\-version"})
            QVERIFY2(text.contains(QLatin1String(option)), option);
        const QString man = QStandardPaths::findExecutable(QStringLiteral("man"));
        if (!man.isEmpty()) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("MANWIDTH"), QStringLiteral("80"));
            const Run r = run(man, {QStringLiteral("--warnings"), QStringLiteral("-l"), page}, env);
            QVERIFY2(r.exitCode == 0 && r.errors.trimmed().isEmpty(), qPrintable(r.errors));
            QVERIFY(r.output.contains(QStringLiteral("SYNOPSIS")));
        }
    }
    const QString doc = root + QStringLiteral("/share/doc/zarnik-client");
    QFile copyright(doc + QStringLiteral("/copyright"));
    QVERIFY(copyright.open(QIODevice::ReadOnly));
    QVERIFY(copyright.readLine().startsWith("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"));
    const QString changelog = unpacked(doc + QStringLiteral("/changelog.gz"));
    QFile cache(buildFolder() + QStringLiteral("/CMakeCache.txt"));
    QVERIFY(cache.open(QIODevice::ReadOnly));
    const QRegularExpression versionEntry(QStringLiteral("^CMAKE_PROJECT_VERSION:STATIC=(.*)$"), QRegularExpression::MultilineOption);
    const QString version = versionEntry.match(QString::fromUtf8(cache.readAll())).captured(1).trimmed();
    QVERIFY(!version.isEmpty());
    QVERIFY2(changelog.startsWith(QStringLiteral("zarnik-client (%1) ").arg(version)), qPrintable(changelog.left(80)));
}

void InstallLayoutTest::checkProgramFolder(const QString &root, const QString &prefix)
{
    const QString program = root + QStringLiteral("/lib/zarnik-client");
    QVERIFY(QFileInfo(program + QStringLiteral("/zarnik-client")).isExecutable());
    QVERIFY(QFileInfo(root + QStringLiteral("/bin/zarnik-server")).isExecutable());
    QVERIFY2(QFileInfo::exists(program + QStringLiteral("/zarnik-client.installed")),
             "a packaged copy must write to the per-user data folder");

    // The command on PATH is a relative link, so it holds inside any DESTDIR or chroot, and
    // the executable it leads to has its Data/ beside it.
    const QString link = root + QStringLiteral("/bin/zarnik-client");
    char target[4096];
    const ssize_t n = ::readlink(QFile::encodeName(link).constData(), target, sizeof target - 1);
    QVERIFY2(n > 0, "bin/zarnik-client is not a link");
    QCOMPARE(QString::fromLocal8Bit(target, n), QStringLiteral("../lib/zarnik-client/zarnik-client"));
    QCOMPARE(QFileInfo(link).canonicalFilePath(), QFileInfo(program + QStringLiteral("/zarnik-client")).canonicalFilePath());
    Q_UNUSED(prefix);

    // The network side beside the executable, where the program looks for it.
    const QString module = program + QStringLiteral("/libzarnik_net.so");
    QVERIFY2(QFileInfo::exists(module), "the network module is not installed beside the program");
    void *handle = ::dlopen(QFile::encodeName(module).constData(), RTLD_NOW | RTLD_LOCAL);
    QVERIFY2(handle, ::dlerror());
    QVERIFY(::dlsym(handle, "zarnik_net_factory"));

    const QString data = program + QStringLiteral("/Data");
    const QDir source(QString::fromLocal8Bit(qgetenv("ZARNIK_SOURCE_DIR")) + QStringLiteral("/Data"));
    QVERIFY(source.exists());
    const QStringList subfolders = source.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QVERIFY(subfolders.contains(QStringLiteral("Sounds")));
    for (const QString &folder : subfolders) {
        const QStringList shipped = QDir(source.filePath(folder)).entryList(QDir::Files);
        QVERIFY(!shipped.isEmpty());
        QCOMPARE(QDir(data + u'/' + folder).entryList(QDir::Files), shipped);
    }
}

void InstallLayoutTest::checkDesktopEntry(const QString &root, const QString &prefix)
{
    const QString path = root + QStringLiteral("/share/applications/zarnik-client.desktop");
    QVERIFY(QFileInfo::exists(path));
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (!validator.isEmpty()) {
        const Run r = run(validator, {path});
        QVERIFY2(r.exitCode == 0 && r.output.trimmed().isEmpty(), qPrintable(r.output + r.errors));
    } else {
        qInfo("desktop-file-validate is not installed; checking the keys alone");
    }
    const auto entry = readKeyFile(path, QStringLiteral("Desktop Entry"));
    QCOMPARE(value(entry, QStringLiteral("Type")), QStringLiteral("Application"));
    for (const char *key : {"Name", "Name[ru]", "Comment", "Comment[ru]"})
        QVERIFY2(!value(entry, QLatin1String(key)).isEmpty(), key);
    const QStringList categories = value(entry, QStringLiteral("Categories")).split(u';', Qt::SkipEmptyParts);
    for (const char *c : {"Network", "Chat", "InstantMessaging"})
        QVERIFY2(categories.contains(QLatin1String(c)), c);
    QCOMPARE(value(entry, QStringLiteral("Icon")), QStringLiteral("zarnik-client"));
    // Exec names the command that bin/ of this prefix holds.
    const QString command = value(entry, QStringLiteral("Exec")).section(u' ', 0, 0);
    QVERIFY(!command.isEmpty());
    const QString installedCommand = command.startsWith(u'/') ? root + command.mid(prefix.size()) : root + QStringLiteral("/bin/") + command;
    QVERIFY2(QFileInfo(installedCommand).isExecutable(), qPrintable(command));
}

void InstallLayoutTest::checkIcons(const QString &root, const QString &prefix)
{
    const QString theme = root + QStringLiteral("/share/icons/hicolor");
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString file = theme + QStringLiteral("/%1x%1/apps/zarnik-client.png").arg(size);
        QImageReader reader(file);
        QVERIFY2(reader.canRead(), qPrintable(file));
        QCOMPARE(reader.size(), QSize(size, size));
    }
    QVERIFY(QFileInfo::exists(theme + QStringLiteral("/scalable/apps/zarnik-client.svg")));
    Q_UNUSED(prefix);
}

void InstallLayoutTest::checkServerUnit(const QString &root, const QString &prefix)
{
    const QString path = root + QStringLiteral("/lib/systemd/system/zarnik-server.service");
    QVERIFY(QFileInfo::exists(path));
    const auto service = readKeyFile(path, QStringLiteral("Service"));
    // The token file is the only way into the admin port of a throw-away user's server, so
    // it must land where root can read it.
    QCOMPARE(value(service, QStringLiteral("ExecStart")),
             prefix + QStringLiteral("/bin/zarnik-server --admin-token-file /run/zarnik-server/admin.token"));
    QCOMPARE(value(service, QStringLiteral("RuntimeDirectory")), QStringLiteral("zarnik-server"));
    // The admin port's owner check speaks netlink to the kernel.
    QVERIFY(value(service, QStringLiteral("RestrictAddressFamilies")).split(u' ').contains(QStringLiteral("AF_NETLINK")));
    // Port 911 without root, and nothing more than that.
    const QList<QPair<const char *, const char *>> required = {
        {"AmbientCapabilities", "CAP_NET_BIND_SERVICE"}, {"CapabilityBoundingSet", "CAP_NET_BIND_SERVICE"}, {"DynamicUser", "yes"}, {"NoNewPrivileges", "yes"}, {"ProtectSystem", "strict"}, {"ProtectHome", "yes"}, {"PrivateTmp", "yes"}};
    for (const auto &[key, expected] : required)
        QVERIFY2(value(service, QLatin1String(key)) == QLatin1String(expected), key);
    QCOMPARE(value(readKeyFile(path, QStringLiteral("Install")), QStringLiteral("WantedBy")),
             QStringLiteral("multi-user.target"));

    const QString analyze = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
    if (analyze.isEmpty()) {
        qInfo("systemd-analyze is not installed; the unit's keys alone were checked");
        return;
    }
    // systemd reads the unit as it would on the target, with ExecStart pointing into the
    // scratch tree so that the executable check finds it. Any complaint fails the test.
    QTemporaryDir scratch;
    QFile in(path), out(scratch.filePath(QStringLiteral("zarnik-server.service")));
    QVERIFY(in.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly));
    QString text = QString::fromUtf8(in.readAll());
    text.replace(QStringLiteral("ExecStart=") + prefix, QStringLiteral("ExecStart=") + root);
    out.write(text.toUtf8());
    out.close();
    // Its Documentation= page is looked up the way man finds it, in the scratch tree's pages.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("MANPATH"), root + QStringLiteral("/share/man"));
    const Run r = run(analyze, {QStringLiteral("verify"), out.fileName()}, env);
    QVERIFY2(r.exitCode == 0 && r.errors.trimmed().isEmpty(), qPrintable(r.errors + r.output));
}

QTEST_GUILESS_MAIN(InstallLayoutTest)
#include "tst_installlayout.moc"

#include "platform/ProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

// Where the program writes: its own folder for a portable copy, the per-user data folder for
// a packaged copy or a folder it cannot write to.
class TestProgramFolder : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void writableFolderChoice_data()
    {
        QTest::addColumn<bool>("marked");
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<bool>("ownFolder");
        QTest::newRow("portable copy") << false << false << true;
        QTest::newRow("packaged copy") << true << false << false;
        QTest::newRow("read-only folder") << false << true << false;
        QTest::newRow("read-only packaged copy") << true << true << false;
    }

    void writableFolderChoice()
    {
        QFETCH(bool, marked);
        QFETCH(bool, readOnly);
        QFETCH(bool, ownFolder);
        if (readOnly && !marked && geteuid() == 0)
            QSKIP("root may write to any folder");
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QString program = root.filePath(QStringLiteral("program"));
        const QString user = root.filePath(QStringLiteral("user"));
        QVERIFY(QDir().mkpath(program));
        if (marked) {
            QFile marker(program + u'/' + QLatin1String(platform::kInstalledMarker));
            QVERIFY(marker.open(QIODevice::WriteOnly));
        }
        if (readOnly)
            QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner));
        const QString chosen = platform::chooseWritableFolder(program, user);
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(chosen, ownFolder ? program : user);
    }

    void missingProgramFolderWritesToUserFolder()
    {
        QTemporaryDir root;
        const QString user = root.filePath(QStringLiteral("user"));
        QCOMPARE(platform::chooseWritableFolder(root.filePath(QStringLiteral("gone")), user), user);
    }
};

QTEST_GUILESS_MAIN(TestProgramFolder)
#include "tst_programfolder.moc"

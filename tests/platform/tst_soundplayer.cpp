// The sound player: the audio back end stays unloaded until a sound is played (start-up maps
// none of it), a file that exists goes to the back end, a missing one beeps.
#include "platform/Sound.h"

#include <QFile>
#include <QCoreApplication>
#include <QTest>

namespace {

bool multimediaMapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt6Multimedia");
}

} // namespace

class TestSoundPlayer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void backEndLoadsWithTheFirstSound();
};

void TestSoundPlayer::backEndLoadsWithTheFirstSound()
{
    int beeps = 0;
    auto player = platform::createSoundPlayer([&beeps] { ++beeps; });
    QVERIFY(!multimediaMapped());

    // A file that is not there beeps and loads nothing.
    player->play(QStringLiteral("/nonexistent/Message.wav"));
    QCOMPARE(beeps, 1);
    QVERIFY(!multimediaMapped());

    const QString wav = QCoreApplication::applicationDirPath() + QStringLiteral("/Data/Sounds/Message.wav");
    QVERIFY(QFile::exists(wav));
    player->play(wav);
    player->play(wav); // the second stops the first, through the same effect
    // Done with it once read: a load still in flight is the back end's to finish.
    QTRY_VERIFY(!player->loading());
    QCOMPARE(beeps, 1);
    QVERIFY(multimediaMapped());
    player.reset();
}

QTEST_MAIN(TestSoundPlayer)
#include "tst_soundplayer.moc"

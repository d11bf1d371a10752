#include "support/console_capture.h"
#include "support/scripted_sound_player.h"
#include "support/task_runner.h"
#include "support/test_registry.h"

#include "sip/ringtone_player.h"
#include "utils/unawaited.h"

#include <QFile>
#include <QTest>

// The ringtone on a scripted player: start and stop each happen once, a failure is printed and
// leaves the ringtone silent, and a stop that overtakes a start still on its way wins.
class RingtonePlayerTest : public QObject
{
    Q_OBJECT

private:
    std::shared_ptr<ScriptedSoundPlayer::Record> _player;

    static QString play() { return QStringLiteral("play qrc:/sounds/ringtone.wav"); }

private Q_SLOTS:
    void init()
    {
        _player = std::make_shared<ScriptedSoundPlayer::Record>();
        RingtonePlayer::usePlayerForTest(std::make_unique<ScriptedSoundPlayer>(_player));
    }

    void startLoopsTheRingtoneOnceAndStopSilencesIt()
    {
        runTask(RingtonePlayer::start());
        QVERIFY(RingtonePlayer::isPlaying());
        runTask(RingtonePlayer::start()); // already playing: nothing
        QCOMPARE(_player->steps, QStringList({"stop", "loop", play()}));
        QVERIFY(_player->sounding);
        runTask(RingtonePlayer::stop());
        runTask(RingtonePlayer::stop()); // already silent: nothing
        QCOMPARE(_player->steps, QStringList({"stop", "loop", play(), "stop"}));
        QVERIFY(!_player->sounding);
        QVERIFY(!RingtonePlayer::isPlaying());
    }

    void stopWithoutAStartDoesNothing()
    {
        runTask(RingtonePlayer::stop());
        QVERIFY(_player->steps.isEmpty());
    }

    // The phone screen does not wait for the start: answering stops the ringtone while the
    // sound is still being started, and it must stay silent.
    void aStopDuringTheStartLeavesItSilent()
    {
        _player->holdPlay = true;
        runUnawaited(RingtonePlayer::start());
        QCOMPARE(_player->steps, QStringList({"stop", "loop", play()}));
        runTask(RingtonePlayer::stop());
        ScriptedSoundPlayer::releasePlay(*_player);
        QCoreApplication::processEvents();
        QVERIFY(!_player->sounding);
        QVERIFY(!RingtonePlayer::isPlaying());
        QCOMPARE(_player->steps, QStringList({"stop", "loop", play(), "stop"}));

        // The next call rings again.
        _player->holdPlay = false;
        runTask(RingtonePlayer::start());
        QVERIFY(RingtonePlayer::isPlaying());
        QVERIFY(_player->sounding);
    }

    // The media player's start fails when a stop ends it before it sounded: that stop was
    // asked for, so nothing is printed as a failure.
    void aStopThatOvertakesTheStartIsNoFailure()
    {
        _player->holdPlay = true;
        _player->stopFailsHeldPlay = true;
        ConsoleCapture console;
        runUnawaited(RingtonePlayer::start());
        runTask(RingtonePlayer::stop());
        ScriptedSoundPlayer::releasePlay(*_player);
        QCoreApplication::processEvents();
        QVERIFY(!RingtonePlayer::isPlaying());
        QCOMPARE(console.startingWith("RingtonePlayer."), QStringList());
        // A real failure of a later start is still printed.
        _player->holdPlay = false;
        _player->failStep = "play";
        runTask(RingtonePlayer::start());
        QCOMPARE(console.startingWith("RingtonePlayer."),
                 QStringList({"RingtonePlayer.start FAILED (着信音が鳴らない可能性): the player "
                              "refused to play"}));
    }

    // A second start while the first is on its way does not start the sound twice.
    void aStartDuringAStartDoesNothing()
    {
        _player->holdPlay = true;
        runUnawaited(RingtonePlayer::start());
        runUnawaited(RingtonePlayer::start());
        ScriptedSoundPlayer::releasePlay(*_player);
        QTRY_VERIFY(RingtonePlayer::isPlaying());
        QCOMPARE(_player->steps, QStringList({"stop", "loop", play()}));
    }

    void failuresArePrintedAndLeaveItSilent_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("printed");
        QTest::newRow("stop") << "stop"
                              << "RingtonePlayer.start FAILED (着信音が鳴らない可能性): the player "
                                 "refused to stop";
        QTest::newRow("play") << "play"
                              << "RingtonePlayer.start FAILED (着信音が鳴らない可能性): the player "
                                 "refused to play";
    }

    void failuresArePrintedAndLeaveItSilent()
    {
        QFETCH(QString, step);
        QFETCH(QString, printed);
        ConsoleCapture console;
        _player->failStep = step;
        runTask(RingtonePlayer::start());
        QVERIFY(!RingtonePlayer::isPlaying());
        QCOMPARE(console.startingWith("RingtonePlayer."), QStringList({printed}));
        // A later start tries again.
        _player->failStep.clear();
        runTask(RingtonePlayer::start());
        QVERIFY(RingtonePlayer::isPlaying());
    }

    void aFailedStopIsPrintedAndCountsAsStopped()
    {
        runTask(RingtonePlayer::start());
        ConsoleCapture console;
        _player->failStep = "stop";
        runTask(RingtonePlayer::stop());
        QVERIFY(!RingtonePlayer::isPlaying());
        QCOMPARE(console.startingWith("RingtonePlayer."),
                 QStringList({"RingtonePlayer.stop failed: the player refused to stop"}));
    }

    void theRingtoneIsAnApplicationResource()
    {
        QCOMPARE(RingtonePlayer::ringtoneUrl(), QUrl("qrc:/sounds/ringtone.wav"));
        QFile sound(":/sounds/ringtone.wav");
        QVERIFY(sound.open(QIODevice::ReadOnly));
        const QByteArray header = sound.read(12);
        QVERIFY(header.startsWith("RIFF") && header.endsWith("WAVE"));
        QVERIFY(sound.size() > 1000);
        runTask(RingtonePlayer::configureGlobalAudioContext());
    }
};

TAMSEL_TEST(RingtonePlayerTest)
#include "ringtone_player_test.moc"

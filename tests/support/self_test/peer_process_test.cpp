#include "support/kamailio_server.h"
#include "support/peer_process.h"
#include "support/test_registry.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {
// Longer than any start takes on a loaded machine: a launch that waits this long has missed
// the exit it was meant to notice.
constexpr int readyTimeoutMs = 30000;
constexpr int pollMs = 20;

} // namespace

// The plumbing under kamailio and sipp: a launch notices a peer that ends at once (so that it
// is started again on fresh ports) and gives up on one that never gets ready; a stop ends the
// peer with everything it forked, also when its main process is already gone; and a test
// process that dies without stopping its peer takes the peer's whole group with it.
class PeerProcessTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir _folder;

    bool startShell(QProcess &process, const QString &command)
    {
        QString problem;
        const bool started = PeerProcess::start(process, "sh", {"-c", command}, _folder.path(),
                                                "peer.log", problem);
        if (!started)
            qWarning() << problem;
        return started;
    }

    // Waits until the group has `count` running processes (its workers forked).
    static bool hasMembers(qint64 group, int count)
    {
        return QTest::qWaitFor([&] { return PeerProcess::groupMembers(group).size() >= count; },
                               10000);
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(_folder.isValid()); }

    // What the launch reports for a peer that ends at once (with a port taken, or once done),
    // one that never gets ready and one that does. An exit is noticed while the launch waits:
    // the report comes long before the time-out.
    void launchReportsHowThePeerStarted_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("becomesReady");
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<PeerProcess::Launch>("expected");
        QTest::newRow("exits at once, failing")
                << "exit 254" << false << readyTimeoutMs << PeerProcess::Launch::stoppedAtOnce;
        QTest::newRow("exits at once, done")
                << "exit 0" << false << readyTimeoutMs << PeerProcess::Launch::stoppedAtOnce;
        QTest::newRow("never ready")
                << "exec sleep 300" << false << 500 << PeerProcess::Launch::failed;
        QTest::newRow("ready") << "exec sleep 300" << true << readyTimeoutMs
                               << PeerProcess::Launch::running;
    }

    void launchReportsHowThePeerStarted()
    {
        QFETCH(QString, command);
        QFETCH(bool, becomesReady);
        QFETCH(int, timeoutMs);
        QFETCH(PeerProcess::Launch, expected);
        QProcess process;
        QVERIFY(startShell(process, command));
        QElapsedTimer waited;
        waited.start();
        const PeerProcess::Launch launched = PeerProcess::waitUntilReady(
                process, timeoutMs, pollMs, [&] { return becomesReady; });
        const qint64 elapsed = waited.elapsed();
        PeerProcess::stop(process, 2000);
        QCOMPARE(int(launched), int(expected));
        qInfo("reported after %lld ms", static_cast<long long>(elapsed));
        // Only lower bounds on time: a given-up launch waited its whole time-out, a stopped one
        // did not wait for it.
        if (expected == PeerProcess::Launch::failed)
            QVERIFY2(elapsed >= timeoutMs, qPrintable(QString::number(elapsed)));
        if (expected == PeerProcess::Launch::stoppedAtOnce)
            QVERIFY2(elapsed < timeoutMs, qPrintable(QString::number(elapsed)));
    }

    // A stop ends every process of the peer's group: workers that end with the main one,
    // workers that ignore SIGTERM (killed after the grace time), and workers whose main process
    // was killed first, which nobody would end otherwise.
    void stopEndsThePeerWhole_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("killMainFirst");
        QTest::newRow("workers end on SIGTERM") << "sleep 300 & sleep 300 & wait" << false;
        QTest::newRow("workers ignore SIGTERM")
                << "trap '' TERM; sleep 300 & sleep 300 & wait" << false;
        QTest::newRow("main process killed first") << "sleep 300 & sleep 300 & wait" << true;
    }

    void stopEndsThePeerWhole()
    {
        QFETCH(QString, command);
        QFETCH(bool, killMainFirst);
        QProcess process;
        QVERIFY(startShell(process, command));
        const qint64 group = PeerProcess::processGroup(process);
        QCOMPARE(group, process.processId());
        QVERIFY(hasMembers(group, 3));
        if (killMainFirst) {
            ::kill(pid_t(group), SIGKILL);
            QVERIFY(process.waitForFinished(10000));
            QCOMPARE(PeerProcess::groupMembers(group).size(), 2);
        }
        PeerProcess::stop(process, 300);
        QVERIFY2(PeerProcess::groupMembers(group).isEmpty(),
                 qPrintable(QString::number(PeerProcess::groupMembers(group).size())));
        QCOMPARE(PeerProcess::processGroup(process), 0);
        QCOMPARE(process.state(), QProcess::NotRunning);
    }

    // kamailio forks its workers; its main process killed (as a loaded machine's time-out
    // does), a stop still ends them and frees its ports.
    void kamailioStopsWholeAfterItsMainWasKilled()
    {
        KamailioServer server(QList<KamailioServer::User>{{"alice", "alicepw"}});
        QVERIFY2(server.start(), qPrintable(server.problem()));
        const qint64 group = server.processGroup();
        QVERIFY(group > 0);
        QVERIFY2(hasMembers(group, 2), "kamailio forked no workers");
        ::kill(pid_t(group), SIGKILL);
        QVERIFY(QTest::qWaitFor([&] { return !PeerProcess::groupMembers(group).contains(group); },
                                10000));
        server.stop();
        QVERIFY(PeerProcess::groupMembers(group).isEmpty());
    }

    // A test process killed with its peers running (SIGKILL: no destructor, no clean-up) leaves
    // nothing: the watchdog ends the peer's whole group, workers that ignore SIGTERM included.
    void aKilledTestProcessLeavesNoPeer()
    {
        QProcess test;
        test.start(TAMSEL_PEER_ORPHAN_HELPER,
                   {_folder.path(), "trap '' TERM; sleep 300 & sleep 300 & wait"});
        QVERIFY(test.waitForStarted(10000));
        QVERIFY(QTest::qWaitFor([&] { return test.canReadLine(); }, 20000));
        const QByteArray line = test.readLine().trimmed();
        QVERIFY2(line.startsWith("group "), line.constData());
        const qint64 group = line.mid(6).toLongLong();
        QVERIFY(hasMembers(group, 3));
        test.kill();
        QVERIFY(test.waitForFinished(10000));
        QVERIFY2(QTest::qWaitFor([&] { return PeerProcess::groupMembers(group).isEmpty(); }, 10000),
                 qPrintable(QString::number(PeerProcess::groupMembers(group).size())));
    }
};

TAMSEL_TEST(PeerProcessTest)
#include "peer_process_test.moc"

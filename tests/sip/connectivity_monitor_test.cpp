/*
 * Tests ConnectivityMonitor, which takes lists of network kinds from a source and, after a change
 * from offline to online, waits a delay and then runs its regain coroutine. A
 * ScriptedConnectivitySource lets each test push lists and errors by hand. The monitor owns the
 * source, while the Fixture keeps a raw pointer to drive it. The tests cover the online rule,
 * duplicate lists, cancellation by going offline or by dispose, and surviving a failed regain or a
 * source error. The last tests check how NetworkInformationConnectivitySource maps platform
 * reachability and medium to kinds, and how it starts on the running machine.
 */
#include "support/log_capture.h"
#include "support/scripted_connectivity_source.h"
#include "support/test_registry.h"

#include "sip/connectivity_monitor.h"
#include "sip/network_information_connectivity_source.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <stdexcept>

// Lets the two enum types serve as QTest data columns.
Q_DECLARE_METATYPE(QNetworkInformation::Reachability)
Q_DECLARE_METATYPE(QNetworkInformation::TransportMedium)

using namespace std::chrono_literals;

namespace {
const QStringList offline{"none"};
const QStringList wifi{"wifi"};
// Keeps the tests fast. The waits use three times this delay so that a pending regain would surely
// have fired.
constexpr auto shortDelay = 150ms;
} // namespace

class ConnectivityMonitorTest : public QObject
{
    Q_OBJECT

private:
    // A started monitor on a scripted source, counting its regain steps.
    struct Fixture
    {
        // The raw pointer is taken before ownership moves into the monitor, and it stays valid
        // while the monitor lives. The regain lambda captures this, so the Fixture must stay at
        // its address while the monitor runs.
        explicit Fixture(std::chrono::milliseconds delay = shortDelay, bool failing = false)
        {
            auto owned = std::make_unique<ScriptedConnectivitySource>();
            source = owned.get();
            monitor = std::make_unique<ConnectivityMonitor>(
                    [this, failing]() -> QCoro::Task<> {
                        // Counting before the throw means regains counts attempts, including
                        // failed ones.
                        ++regains;
                        if (failing)
                            throw std::runtime_error("registration chain busy");
                        co_return;
                    },
                    std::move(owned), delay);
            monitor->start();
        }
        ScriptedConnectivitySource *source;
        std::unique_ptr<ConnectivityMonitor> monitor;
        int regains = 0;
    };

private Q_SLOTS:
    // A list is online when it holds any kind other than "none". An empty list is offline.
    void onlineRule_data()
    {
        QTest::addColumn<QStringList>("kinds");
        QTest::addColumn<bool>("online");
        QTest::newRow("empty") << QStringList() << false;
        QTest::newRow("none") << QStringList{"none"} << false;
        QTest::newRow("none twice") << QStringList{"none", "none"} << false;
        QTest::newRow("wifi") << QStringList{"wifi"} << true;
        QTest::newRow("none and ethernet") << QStringList{"none", "ethernet"} << true;
    }

    void onlineRule()
    {
        QFETCH(QStringList, kinds);
        QFETCH(bool, online);
        QCOMPARE(ConnectivityMonitor::isOnline(kinds), online);
    }

    void regainRunsTwoSecondsAfterComingBackOnline()
    {
        LogCapture capture;
        // With the default delay the log shows 2000 ms. The lower bound of 1900 ms allows for
        // timer slack, and the 4000 ms timeout leaves room above it.
        Fixture f(ConnectivityMonitor::defaultDelay);
        f.source->report(offline);
        QElapsedTimer elapsed;
        elapsed.start();
        f.source->report(wifi);
        QTRY_COMPARE_WITH_TIMEOUT(f.regains, 1, 4000);
        QVERIFY2(elapsed.elapsed() >= 1900, qPrintable(QString::number(elapsed.elapsed())));
        QCOMPARE(capture.messages("ConnectivityMonitor"),
                 (QStringList{"offline (none)", "オンラインに復帰 — 2000ms 後に再登録をトリガ",
                              "再登録をトリガ"}));
    }

    void nothingHappensWhileStayingOnline()
    {
        LogCapture capture;
        Fixture f;
        QCOMPARE(f.source->startCount(), 1);
        // A second start does not start the source again, so startCount stays at 1.
        f.monitor->start(); // a second start subscribes nothing more
        QCOMPARE(f.source->startCount(), 1);
        // The monitor never saw offline here, so online lists, even changed ones, neither log nor
        // regain.
        f.source->report(wifi);
        f.source->report(wifi);
        f.source->report({"wifi", "ethernet"});
        QTest::qWait(int(3 * shortDelay.count()));
        QCOMPARE(f.regains, 0);
        QCOMPARE(capture.messages("ConnectivityMonitor"), QStringList());
    }

    void equalListsAreDroppedAndEmptyListIsOffline()
    {
        LogCapture capture;
        Fixture f;
        // The repeated {} is dropped as equal to the last list. {"none","none"} differs from it
        // and is logged, though it is still offline. The kinds are logged comma-joined in
        // parentheses.
        f.source->report({});
        f.source->report({});
        f.source->report({"none", "none"});
        QCOMPARE(capture.messages("ConnectivityMonitor"),
                 (QStringList{"offline ()", "offline (none,none)"}));
    }

    void goingOfflineAgainWithinTheDelayCancelsTheRegain()
    {
        LogCapture capture;
        Fixture f;
        f.source->report(offline);
        f.source->report(wifi);
        // A change from online to online neither restarts nor cancels the pending regain.
        f.source->report({"ethernet", "none"}); // still online: the pending regain stands
        // Going offline before the delay ends cancels the pending regain.
        f.source->report(offline);
        QTest::qWait(int(3 * shortDelay.count()));
        QCOMPARE(f.regains, 0);

        // The next return online triggers again, once.
        f.source->report(wifi);
        QTRY_COMPARE(f.regains, 1);
        // This waits a further two delays to show that one return online gives exactly one regain.
        QTest::qWait(int(2 * shortDelay.count()));
        QCOMPARE(f.regains, 1);
    }

    void disposeCancelsThePendingRegain()
    {
        Fixture f;
        f.source->report(offline);
        f.source->report(wifi);
        // dispose stops the pending timer, so no regain runs after it.
        f.monitor->dispose();
        QTest::qWait(int(3 * shortDelay.count()));
        QCOMPARE(f.regains, 0);
        f.monitor->dispose(); // twice is harmless
    }

    void failuresAreLoggedAndTheMonitorGoesOn()
    {
        LogCapture capture;
        Fixture f(shortDelay, /*failing=*/true);
        // A source error is logged and the monitor goes on handling later lists. A throwing regain
        // is logged with its message, and the next return online triggers again.
        f.source->reportError("NetworkManager vanished");
        f.source->report(offline);
        f.source->report(wifi);
        QTRY_COMPARE(f.regains, 1);
        f.source->report(offline);
        f.source->report(wifi);
        QTRY_COMPARE(f.regains, 2);
        const QStringList lines = capture.messages("ConnectivityMonitor");
        QCOMPARE(lines.first(), "connectivity stream error: NetworkManager vanished");
        QCOMPARE(lines.count("onRegained failed: registration chain busy"), 2);
    }

    void networkInformationKinds_data()
    {
        using R = QNetworkInformation::Reachability;
        using M = QNetworkInformation::TransportMedium;
        QTest::addColumn<R>("reachability");
        QTest::addColumn<M>("medium");
        QTest::addColumn<QStringList>("kinds");
        // Disconnected maps to "none" whatever the medium. Online, Site and Local map to the
        // medium's kind, with Cellular as "mobile". An unknown medium, and in the last row an
        // unknown reachability, give "other".
        QTest::newRow("disconnected") << R::Disconnected << M::WiFi << QStringList{"none"};
        QTest::newRow("online wifi") << R::Online << M::WiFi << QStringList{"wifi"};
        QTest::newRow("site ethernet") << R::Site << M::Ethernet << QStringList{"ethernet"};
        QTest::newRow("local cellular") << R::Local << M::Cellular << QStringList{"mobile"};
        QTest::newRow("bluetooth") << R::Online << M::Bluetooth << QStringList{"bluetooth"};
        QTest::newRow("unknown medium") << R::Online << M::Unknown << QStringList{"other"};
        QTest::newRow("unknown reachability") << R::Unknown << M::Unknown << QStringList{"other"};
    }

    void networkInformationKinds()
    {
        QFETCH(QNetworkInformation::Reachability, reachability);
        QFETCH(QNetworkInformation::TransportMedium, medium);
        QFETCH(QStringList, kinds);
        QCOMPARE(NetworkInformationConnectivitySource::kindsFor(reachability, medium), kinds);
    }

    // The platform source either reports the current state or says why it never will.
    void networkInformationSourceStarts()
    {
        LogCapture capture;
        NetworkInformationConnectivitySource source;
        QSignalSpy reported(&source, &ConnectivitySource::kindsChanged);
        source.start();
        const bool fellBack =
                capture.messages("ConnectivityMonitor").join('\n').contains("always connected");
        if (!fellBack)
            QVERIFY(reported.wait(2000));
        // Prints the backend and the kinds in the first report, the first argument of the first
        // signal, for diagnosis only.
        qInfo() << "network information backend:"
                << (fellBack ? QStringLiteral("none")
                             : QNetworkInformation::instance()->backendName())
                << (reported.isEmpty() ? QStringList() : reported.first().first().toStringList());
    }
};

TAMSEL_TEST(ConnectivityMonitorTest)
#include "connectivity_monitor_test.moc"

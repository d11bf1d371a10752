#include "peer_scenarios.h"
#include "support/fake_hub.h"
#include "support/kamailio_account.h"
#include "support/kamailio_server.h"
#include "support/sipp_peer.h"
#include "support/started_app_fixture.h"
#include "support/task_runner.h"
#include "support/test_registry.h"

#include "auth/auth_service.h"
#include "sip/incoming_call_ui_state.h"
#include "sip/screens/sip_home_screen.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QLabel>
#include <QTest>

#include <memory>

namespace {

constexpr int registrationWaitMs = 15000;
constexpr int sippWaitMs = 20000;
// The expiry the line asks for where the test waits for its refresh: the shipped two minutes
// scaled down to seconds, the registrar granting it as asked.
constexpr int shortExpirySeconds = 8;
// What a busy machine may add to a bound: kamailio's start, the app's first retry (5 s), the
// stack's resend of an unanswered REGISTER (every 4 s at most).
constexpr int slackMs = 12000;
// The expiry the line asks for as shipped, and the bound on a lost binding's return with it.
constexpr int shippedExpirySeconds = 120;
constexpr int shippedRecoveryMs = 120000;

// What the status chip said, and from when (ms since the registrar stopped).
struct Shown
{
    qint64 fromMs = 0;
    QString text;
};

QString timeline(const QList<Shown> &shown)
{
    QStringList steps;
    for (const Shown &step : shown)
        steps.append(QStringLiteral("%1 ms %2").arg(step.fromMs).arg(step.text));
    return steps.join(QStringLiteral(" → "));
}

// How long the chip said 登録済 without a break from the stop on, up to `untilMs`.
qint64 registeredStretch(const QList<Shown> &shown, qint64 untilMs)
{
    qint64 end = untilMs;
    for (const Shown &step : shown) {
        if (step.fromMs > 0 && step.text != QLatin1String("登録済")) {
            end = std::min(end, step.fromMs);
            break;
        }
    }
    return shown.constFirst().text == QLatin1String("登録済") ? end : 0;
}

} // namespace

using StartedApp::phone;
using StartedApp::registered;

// The registrar restarts under a registered phone, as kamailio does for an update or a
// failover, after 1 s and after 10 s, over UDP and TCP, with its bindings in memory (lost in
// the restart) and kept in a database. A lost binding comes back by the phone's own refresh of
// its short expiry (UDP; most rows scale its two minutes down to seconds, two keep them and
// wait for the binding within those two minutes) or at once on the dropped connection (TCP),
// and a call to the user rings again; the chip says 登録済 no longer than one expiry for a line
// the registrar has lost. A kept binding brings no burst of
// REGISTERs: the phone keeps its keep-alive and sends what the outage itself asks, if anything.
// The two rows at the shipped expiry wait for its real refresh (108 s) and run as entries of
// their own (below), beside the rest.
class RegistrarRestartEndToEndTest : public QObject, StartedAppFixture
{
    Q_OBJECT

public:
    // 0: the rows at the scaled-down expiry and those with the bindings kept; else the one row
    // at the shipped expiry with this outage.
    explicit RegistrarRestartEndToEndTest(int shippedOutageMs = 0)
        : _shippedOutageMs(shippedOutageMs)
    { }

private:
    const int _shippedOutageMs;

    [[nodiscard]] bool logIn()
    {
        const QJsonObject user{{"id", 8}, {"name", "佐藤"}, {"email", "a@example.test"}};
        _hub.enqueue("POST", "/api/auth/verify-otp",
                     FakeHub::Response::json(200, QJsonObject{{"token", "tok-8"}, {"user", user}}));
        return runTask(AuthService::verifyOtp("a@example.test", "123456"));
    }

    // A caller reaches the phone through the registrar: the overlay rings, the caller gives
    // up, the phone is idle again.
    [[nodiscard]] bool callRings(QString &report)
    {
        SippPeer caller(scenario("call_in_cancelled.xml"));
        if (!caller.startClient("127.0.0.1", _server->sipPort(), "alice")) {
            report = caller.problem();
            return false;
        }
        const bool rang = QTest::qWaitFor(
                [] { return IncomingCallUiState::notifier().value().has_value(); }, sippWaitMs);
        const bool finished =
                QTest::qWaitFor([&] { return caller.waitForFinished(0); }, sippWaitMs);
        report = caller.report() + "\n" + _server->log().right(3000);
        return rang && finished && caller.exitCode() == 0
                && QTest::qWaitFor([] { return phone()->callState() == CallState::none; },
                                   sippWaitMs);
    }

private Q_SLOTS:
    void initTestCase() { startHub(); }
    void init() { prepareHome(); }
    void cleanup()
    {
        qunsetenv("TAMSEL_SIP_REGISTRATION_EXPIRES");
        resetApp();
        stopRegistrar();
    }

    void theLineComesBackAfterARestart_data()
    {
        QTest::addColumn<QString>("transport");
        QTest::addColumn<int>("outageMs");
        QTest::addColumn<bool>("kept");
        QTest::addColumn<bool>("shipped"); // the shipped expiry; else the one scaled down
        if (_shippedOutageMs > 0) {
            // The restart right after a registration: the longest wait for the next refresh.
            const QString name =
                    QStringLiteral("udp, bindings in memory, down %1 s, the shipped expiry")
                            .arg(_shippedOutageMs / 1000);
            QTest::newRow(qPrintable(name)) << "UDP" << _shippedOutageMs << false << true;
            return;
        }
        for (const bool kept : {false, true}) {
            for (const QString transport : {"UDP", "TCP"}) {
                for (const int outageMs : {1000, 10000}) {
                    const QString name =
                            QStringLiteral("%1, bindings %2, down %3 s")
                                    .arg(transport.toLower(), kept ? "kept" : "in memory")
                                    .arg(outageMs / 1000);
                    QTest::newRow(qPrintable(name)) << transport << outageMs << kept << false;
                }
            }
        }
    }

    void theLineComesBackAfterARestart()
    {
        QFETCH(QString, transport);
        QFETCH(int, outageMs);
        QFETCH(bool, kept);
        QFETCH(bool, shipped);
        const bool udp = transport == "UDP";
        const int expirySeconds = shipped || kept ? shippedExpirySeconds : shortExpirySeconds;
        _server =
                std::make_unique<KamailioServer>(QList<KamailioServer::User>{{"alice", "alicepw"}});
        _server->setExpiryBounds(0, 0);
        if (kept)
            _server->keepBindings();
        QVERIFY2(_server->start(), qPrintable(_server->problem()));
        // A binding that survives the restart needs no refresh within the test: the shipped
        // expiry then shows that nothing else sends a REGISTER.
        if (expirySeconds != shippedExpirySeconds)
            qputenv("TAMSEL_SIP_REGISTRATION_EXPIRES", QByteArray::number(expirySeconds));
        const SipAccount alice = aliceAtKamailio(*_server, transport);
        storeAccounts({alice}, alice.id());
        if (!udp)
            QVERIFY(logIn()); // a TCP account registers only with the hub login
        startApp();
        QVERIFY(QTest::qWaitFor([] { return registered(); }, registrationWaitMs));
        auto *status = phone()->findChild<QLabel *>("RegistrationStatus");
        QVERIFY(status);

        const qsizetype registersBefore = _server->registersOf("alice").size();
        const qsizetype bindingsBefore = _server->bindingsSavedOf("alice").size();
        QElapsedTimer sinceStop;
        QList<Shown> shown{{0, status->text()}};
        const auto watch = [&] {
            if (shown.constLast().text != status->text())
                shown.append({sinceStop.elapsed(), status->text()});
        };
        _server->stop();
        sinceStop.start();
        (void)QTest::qWaitFor(
                [&] {
                    watch();
                    return false;
                },
                outageMs); // the whole outage
        QVERIFY2(_server->startAgain(), qPrintable(_server->problem()));

        // The binding the restart lost (all of them in memory; over TCP also a kept one, whose
        // connection went with the registrar) is back once the registrar holds it again: the
        // chip may still say 登録済 from before the stop, and the first REGISTER after it is
        // answered with a challenge.
        const bool lost = !kept || !udp;
        qint64 backMs = -1;
        if (lost) {
            const int boundMs = shipped ? shippedRecoveryMs
                                        : outageMs + (udp ? expirySeconds * 1000 : 0) + slackMs;
            const bool back = QTest::qWaitFor(
                    [&] {
                        watch();
                        return _server->bindingsSavedOf("alice").size() > bindingsBefore
                                && registered();
                    },
                    boundMs);
            QVERIFY2(back, qPrintable(timeline(shown) + "\n" + _server->log().right(3000)));
            backMs = sinceStop.elapsed();
        }
        // A phone that registered anew during the outage (a keep-alive left unanswered) may
        // have another contact: the call waits for the registration that says so.
        QVERIFY2(QTest::qWaitFor([] { return registered(); }, registrationWaitMs + slackMs),
                 qPrintable(timeline(shown)));
        QString report;
        QVERIFY2(callRings(report), qPrintable(report));
        watch();
        const qsizetype registersAfter = _server->registersOf("alice").size() - registersBefore;
        qInfo().noquote() << QTest::currentDataTag() << "— back after" << backMs << "ms;"
                          << registersAfter
                          << "REGISTERs from the stop on; chip:" << timeline(shown);

        QCOMPARE(status->text(), QStringLiteral("登録済"));
        if (lost) {
            // Never 登録済 for longer than one expiry of a line the registrar has lost.
            const qint64 stretch = registeredStretch(shown, backMs);
            QVERIFY2(stretch <= (udp ? expirySeconds * 1000 : 0) + 3000,
                     qPrintable(timeline(shown)));
        } else {
            // Kept: a call rang without a REGISTER, or after the one the outage asked for (a
            // keep-alive left unanswered), with its challenge.
            QVERIFY2(registersAfter <= 2 * 2, qPrintable(_server->registersOf("alice").join('\n')));
        }
    }
};

TAMSEL_TEST(RegistrarRestartEndToEndTest)
TAMSEL_TEST_NAMED(RegistrarRestartShippedExpiryDown1sTest,
                  [] { return std::make_unique<RegistrarRestartEndToEndTest>(1000); })
TAMSEL_TEST_NAMED(RegistrarRestartShippedExpiryDown10sTest,
                  [] { return std::make_unique<RegistrarRestartEndToEndTest>(10000); })
#include "registrar_restart_end_to_end_test.moc"

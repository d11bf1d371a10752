#include "engine_test_arguments.h"
#include "engine_test_helpers.h"

#include "support/kamailio_server.h"
#include "support/test_registry.h"
#include "support/udp_relay.h"

#include "sip/engine/engine_log_reading.h"

#include <QElapsedTimer>
#include <QTest>

namespace {
constexpr int registrationWaitMs = 15000;
// REGISTERs that reach kamailio this close together are one refresh (a challenge and the
// request that answers it).
constexpr qint64 oneRefreshMs = 1000;

// The moments (ms since `clock` started) at which REGISTERs of the user reached the server,
// those of one refresh counted once, while the event loop runs for `forMs`.
QList<qint64> refreshTimes(const KamailioServer &server, const QString &user,
                           const QElapsedTimer &clock, int forMs)
{
    QList<qint64> times;
    qsizetype seen = server.registersOf(user).size();
    qint64 lastSeen = -oneRefreshMs;
    // Watches for the whole time: the wait never ends early.
    (void)QTest::qWaitFor(
            [&] {
                const qsizetype now = server.registersOf(user).size();
                if (now > seen) {
                    if (clock.elapsed() - lastSeen >= oneRefreshMs)
                        times.append(clock.elapsed());
                    lastSeen = clock.elapsed();
                    seen = now;
                }
                return false;
            },
            forMs);
    return times;
}

} // namespace

// The registration's expiry against kamailio: the line asks for its expiry and the stack
// refreshes at 90 % of what the registrar granted (kamailio raises an expiry below its least and
// lowers one above its most), so the steady state sends one refresh per granted period, and a
// registrar that lost the binding has it back within that period. A refresh left unanswered
// reads as failed by the end of the binding, not only at the stack's own time-out.
class RegistrationRefreshTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void refreshFollowsTheGrantedExpiry_data()
    {
        QTest::addColumn<int>("asked");
        QTest::addColumn<int>("least"); // kamailio's bounds; 0: none
        QTest::addColumn<int>("most");
        QTest::addColumn<int>("granted");
        QTest::newRow("granted as asked") << 5 << 0 << 0 << 5;
        QTest::newRow("raised to the least") << 3 << 6 << 0 << 6;
        QTest::newRow("lowered to the most") << 30 << 0 << 4 << 4;
    }

    void refreshFollowsTheGrantedExpiry()
    {
        QFETCH(int, asked);
        QFETCH(int, least);
        QFETCH(int, most);
        QFETCH(int, granted);
        KamailioServer server(QList<KamailioServer::User>{{"alice", "alicepw"}});
        server.setExpiryBounds(least, most);
        QVERIFY2(server.start(), qPrintable(server.problem()));
        const AskedExpiry expiry(asked);
        SipEngineModule engine;
        EngineEventLog events(engine);
        invokeEngine(engine, "initialize", initializeArguments(server.sipPort(), "udp"));
        QElapsedTimer clock;
        clock.start();
        invokeEngine(engine, "register", registerArguments("alice", "alicepw", "none", 0));
        const auto outcome =
                events.waitForRegistration({"REGISTERED", "FAILED"}, registrationWaitMs);
        QVERIFY2(outcome && outcome->value("state") == "REGISTERED", qPrintable(events.dump()));
        QVERIFY2(server.registersOf("alice").constLast().contains(
                         QStringLiteral("expires [%1]").arg(asked)),
                 qPrintable(server.registersOf("alice").join('\n')));

        const qint64 registeredAt = clock.elapsed();
        const QList<qint64> refreshes = refreshTimes(server, "alice", clock, 3 * granted * 1000);
        QVERIFY2(refreshes.size() >= 2, qPrintable(server.registersOf("alice").join('\n')));
        QList<qint64> gaps{refreshes.first() - registeredAt};
        for (qsizetype i = 1; i < refreshes.size(); ++i)
            gaps.append(refreshes.at(i) - refreshes.at(i - 1));
        const QString shown = QStringLiteral("gaps between refreshes (ms): ")
                + QStringList([&] {
                      QStringList texts;
                      for (qint64 gap : gaps)
                          texts.append(QString::number(gap));
                      return texts;
                  }())
                          .join(QStringLiteral(", "));
        qInfo().noquote() << QTest::currentDataTag() << shown
                          << "— refreshes per hour:" << 3600 * 1000 / gaps.constLast();
        // Before the binding ends (the last of the gaps is wholly inside the watched time), and
        // no sooner than the stack's 90 %, less the machine's slack.
        for (qint64 gap : gaps) {
            QVERIFY2(gap <= granted * 1000, qPrintable(shown));
            QVERIFY2(gap >= granted * 800, qPrintable(shown));
        }
        // Refreshes that succeed say nothing.
        QCOMPARE(events.ofType("registrationState").size(), 2);
        invokeEngine(engine, "dispose");
    }

    // Without a keep-alive that would tell, a registrar that has stopped answering shows at the
    // refresh: the registration reads as failed by the end of the binding (a tenth of the
    // granted time after the refresh was due), long before the stack's own time-out of the
    // request, and registered again once the registrar answers.
    void refreshLeftUnansweredReadsAsFailed()
    {
        constexpr int granted = 10;
        KamailioServer server(QList<KamailioServer::User>{{"alice", "alicepw"}});
        server.setExpiryBounds(0, 0);
        QVERIFY2(server.start(), qPrintable(server.problem()));
        UdpRelay relay(server.sipPort());
        QVERIFY(relay.isListening());
        const AskedExpiry expiry(granted);
        SipEngineModule engine;
        EngineEventLog events(engine);
        invokeEngine(engine, "initialize", initializeArguments(relay.port(), "udp"));
        invokeEngine(engine, "register", registerArguments("alice", "alicepw", "none", 0));
        const auto outcome =
                events.waitForRegistration({"REGISTERED", "FAILED"}, registrationWaitMs);
        QVERIFY2(outcome && outcome->value("state") == "REGISTERED", qPrintable(events.dump()));
        QElapsedTimer sinceRegistered;
        sinceRegistered.start();
        const qsizetype registered = events.size();
        relay.setMuted(true);

        const auto failed = events.waitForRegistration({"FAILED", "REGISTERED"},
                                                       (granted + 5) * 1000, QString(), registered);
        const qint64 failedAfterMs = sinceRegistered.elapsed();
        QVERIFY2(failed && failed->value("state") == "FAILED", qPrintable(events.dump()));
        qInfo() << "failed" << failedAfterMs << "ms after the registration";
        // Not before the refresh was due, and well before the stack's time-out (32 s after it).
        QVERIFY2(failedAfterMs >= granted * 900, qPrintable(QString::number(failedAfterMs)));
        QCOMPARE(failed->value("code").toInt(), 0);
        QCOMPARE(failed->value("reason").toString(),
                 QString::fromLatin1(EngineLogReading::requestTimedOut));
        QVERIFY2(!relay.droppedFromClient().isEmpty()
                         && relay.droppedFromClient().constFirst().startsWith("REGISTER "),
                 "no refresh was sent");

        const qsizetype lost = events.size();
        relay.setMuted(false);
        QVERIFY2(events.waitForRegistration({"REGISTERED"}, registrationWaitMs, QString(), lost),
                 qPrintable(events.dump()));
        QVERIFY2(!events.waitForRegistration({"REGISTERING"}, 0, QString(), registered),
                 qPrintable(events.dump()));
        invokeEngine(engine, "dispose");
    }
};

TAMSEL_TEST(RegistrationRefreshTest)
#include "registration_refresh_test.moc"

#include "diagnosis_class.h"
#include "engine_test_helpers.h"

#include "support/kamailio_server.h"
#include "support/test_registry.h"
#include "support/udp_relay.h"

#include <QSet>
#include <QTcpServer>
#include <QTest>

namespace {
constexpr int registrationWaitMs = 15000;

// A request's method, Call-ID and CSeq: the same for its retransmissions, another for the
// next request.
QByteArray transactionOf(const QByteArray &message)
{
    QByteArray key = message.left(message.indexOf(' '));
    for (const QByteArray &line : message.split('\n')) {
        const QByteArray lower = line.toLower();
        if (lower.startsWith("call-id:") || lower.startsWith("i:") || lower.startsWith("cseq:"))
            key += ' ' + line.mid(line.indexOf(':') + 1).trimmed();
    }
    return key;
}

// The engine gives up on a TCP or TLS connection after 10 s; a TLS server that never answers
// is then asked once more in plain SIP.
constexpr int silentTlsWaitMs = 25000;
} // namespace

// Servers that stop answering, or answer in another protocol than the one asked for: the
// failure's reason leads the connection diagnosis to the cause, not to a neighbouring one.
class UnresponsiveServerTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<KamailioServer> _server;

private Q_SLOTS:
    void initTestCase()
    {
        _server =
                std::make_unique<KamailioServer>(QList<KamailioServer::User>{{"alice", "alicepw"}});
        QVERIFY2(_server->start(), qPrintable(_server->problem()));
    }

    void cleanupTestCase() { _server.reset(); }

    // TLS to a port that serves plain SIP (which says nothing to a TLS greeting) is a transport
    // mismatch; TLS to a server that accepts the connection and never speaks is a time-out.
    // Neither is a certificate problem. The two accounts wait for the connection time-out side
    // by side.
    void tlsWithoutTlsAnswer()
    {
        QTcpServer mute; // takes connections and never reads or writes
        QVERIFY(mute.listen(QHostAddress::LocalHost));
        SipEngineModule engine;
        EngineEventLog events(engine);
        invokeEngine(engine, "initialize", initializeArguments(_server->sipPort(), "tls"));
        invokeEngine(engine, "register", registerArguments("alice", "alicepw"));
        invokeEngine(engine, "registerAccount",
                     registerAccountArguments("mute", "alice", "alicepw", mute.serverPort(), "tls",
                                              false));
        const QList<std::pair<QString, QString>> expected = {{QString(), "transport mismatch"},
                                                             {"mute", "timeout"}};
        for (const auto &[accountId, diagnosis] : expected) {
            const auto outcome = events.waitForRegistration({"REGISTERED", "FAILED"},
                                                            silentTlsWaitMs, accountId);
            QVERIFY2(outcome, qPrintable(events.dump()));
            QCOMPARE(outcome->value("state").toString(), QString("FAILED"));
            QCOMPARE(outcome->value("code").toInt(), 0);
            const QString reason = outcome->value("reason").toString();
            QVERIFY2(diagnosisClass("tls", reason, 0) == diagnosis,
                     qPrintable(accountId + ": " + reason));
        }
        invokeEngine(engine, "dispose");
    }

    // Over UDP nothing breaks when the registrar goes away; the OPTIONS keep-alive asks it at
    // the keep-alive interval: an answered ping says nothing, an unanswered one makes the
    // registration FAILED (a time-out) within two intervals, and the registrar's return makes
    // it REGISTERED again.
    void udpRegistrarThatStopsAnswering()
    {
        constexpr int keepAliveMs = 2000;
        UdpRelay relay(_server->sipPort());
        QVERIFY(relay.isListening());
        SipEngineModule engine;
        EngineEventLog events(engine);
        invokeEngine(engine, "initialize", initializeArguments(relay.port(), "udp"));
        invokeEngine(engine, "register",
                     registerArguments("alice", "alicepw", "options", keepAliveMs / 1000));
        QVERIFY2(events.waitForRegistration({"REGISTERED", "FAILED"}, registrationWaitMs)
                         && events.waitForRegistration({"REGISTERED"}, 0),
                 qPrintable(events.dump()));

        const qsizetype registered = events.size();
        const qint64 answers = relay.toClient().datagrams;
        QTRY_VERIFY_WITH_TIMEOUT(relay.toClient().datagrams > answers, 2 * keepAliveMs);
        QTest::qWait(100);
        QVERIFY2(!events.waitForType("registrationState", 0, registered),
                 qPrintable(events.dump()));

        // What the engine had sent when it gave up, counted as its FAILED arrives.
        qsizetype sentUntilFailed = -1;
        const auto counting = connect(
                &engine, &SipEngineChannel::eventReceived, &relay, [&](const QVariant &item) {
                    const QVariantMap event = item.toMap();
                    if (sentUntilFailed < 0 && event.value("type") == "registrationState"
                        && event.value("state") == "FAILED")
                        sentUntilFailed = relay.droppedFromClient().size();
                });
        relay.setMuted(true);
        const auto failed =
                events.waitForRegistration({"FAILED"}, registrationWaitMs, QString(), registered);
        disconnect(counting);
        QVERIFY2(failed, qPrintable(events.dump()));
        // Given up at the first unanswered keep-alive: what the engine sent meanwhile is that one
        // request and its retransmissions (a bound on the engine's steps, not on the machine's
        // speed).
        QSet<QByteArray> requests;
        for (qsizetype i = 0; i < sentUntilFailed; ++i) {
            const QByteArray &datagram = relay.droppedFromClient().at(i);
            if (!datagram.startsWith("SIP/2.0"))
                requests.insert(transactionOf(datagram));
        }
        QVERIFY2(requests.size() == 1,
                 QByteArrayList(requests.cbegin(), requests.cend()).join(" | ").constData());
        QCOMPARE(failed->value("code").toInt(), 0);
        QCOMPARE(diagnosisClass("udp", failed->value("reason").toString(), 0), QString("timeout"));
        QVERIFY2(!events.waitForRegistration({"REGISTERING", "REGISTERED", "UNREGISTERED"}, 0,
                                             QString(), registered),
                 qPrintable(events.dump()));

        const qsizetype lost = events.size();
        relay.setMuted(false);
        QVERIFY2(events.waitForRegistration({"REGISTERED"}, registrationWaitMs, QString(), lost),
                 qPrintable(events.dump()));
        invokeEngine(engine, "dispose");
    }
};

TAMSEL_TEST(UnresponsiveServerTest)
#include "unresponsive_server_test.moc"

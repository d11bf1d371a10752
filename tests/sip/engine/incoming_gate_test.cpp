#include "support/kamailio_server.h"
#include "support/registered_engine_fixture.h"
#include "support/sipp_peer.h"
#include "support/test_registry.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTest>

namespace {
constexpr int eventWaitMs = 15000;
constexpr int sippWaitMs = 20000;

QString scenario(const QString &name)
{
    return QStringLiteral(TAMSEL_SIPP_SCENARIOS "/") + name;
}
} // namespace

// Who may ring the phone: only the registrar, only for the registered user, and never with an
// address the SIP stack cannot hold. The engine is registered at kamailio as alice; sipp calls
// straight to the engine's contact from another host, through the proxy for another user, and
// through the proxy with display names long enough to crash the stack.
class IncomingGateTest : public QObject, RegisteredEngineFixture
{
    Q_OBJECT

private:
    // An engine registered as alice over the transport; the port of its contact there, or 0
    // (the test has failed).
    quint16 startEngine(const QString &transport) { return registerEngineOver(transport); }

    // The port of the engine's contact on a transport ("udp" or "tcp"): its UDP socket bound to
    // every address, or the local port of its TCP connection to the server.
    quint16 contactPort(const QString &transport) const
    {
        return engineContactPort(transport, _server->sipPort());
    }

    // Plays a refused call through to its end (the engine working meanwhile); the SIP status
    // sipp was refused with (0: none).
    static int refusedWith(SippPeer &peer)
    {
        if (!QTest::qWaitFor([&] { return peer.waitForFinished(0); }, sippWaitMs)
            || peer.exitCode() != 0)
            return 0;
        for (const int status : {403, 404, 400}) {
            if (!peer.received(QStringLiteral("SIP/2.0 %1 ").arg(status)).isEmpty())
                return status;
        }
        return 0;
    }

    // The engine still answers, is still registered, showed no call, and a normal call rings.
    void stillRingsForTheRegistrar(qsizetype eventsBefore)
    {
        QCOMPARE(invokeEngine(*_engine, "hasActiveCall"), QVariant(false));
        QVERIFY2(!_events->waitForType("incomingCall", 0, eventsBefore),
                 qPrintable(_events->dump()));
        QVERIFY2(!_events->waitForRegistration({"FAILED", "UNREGISTERED"}, 0, QString(),
                                               eventsBefore),
                 qPrintable(_events->dump()));
        SippPeer normal(scenario("call_in_declined.xml"));
        QVERIFY2(normal.startClient("127.0.0.1", _server->sipPort(), "alice"),
                 qPrintable(normal.problem()));
        QVERIFY2(_events->waitForType("incomingCall", eventWaitMs, eventsBefore),
                 qPrintable(_events->dump() + "\n" + normal.report()));
        invokeEngine(*_engine, "hangup");
        QVERIFY2(normal.waitForFinished(sippWaitMs) && normal.exitCode() == 0,
                 qPrintable(normal.report()));
    }

    // The engine's log lines that report a refused INVITE, once the first has come: the line
    // reaches the test as an event of its own, which may come after the far end has its answer.
    QStringList loggedRefusals(qsizetype from) const
    {
        const bool logged = QTest::qWaitFor([&] { return !refusals(from).isEmpty(); }, eventWaitMs);
        return logged ? refusals(from) : QStringList();
    }

    // The engine's log lines that report a refused INVITE.
    QStringList refusals(qsizetype from) const
    {
        QStringList lines;
        for (qsizetype i = from; i < _events->size(); ++i) {
            const QString message = _events->events().at(i).value("message").toString();
            if (message.contains("incoming INVITE from "))
                lines.append(message);
        }
        return lines;
    }

private Q_SLOTS:
    void initTestCase() { startRegistrar(); }
    void cleanup() { disposeEngine(); }
    void cleanupTestCase() { stopRegistrar(); }

    // A host other than the registrar (127.0.0.2) calls the engine's contact directly, for the
    // registered user: the datagrams never reach the stack, nothing answers them, and one log
    // line names the host. Also when its Via claims that the registrar's address received the
    // request from it: the front door goes by the packet's source.
    void callNotFromTheRegistrarIsDroppedUnread_data()
    {
        QTest::addColumn<QString>("via");
        QTest::newRow("plain") << "";
        QTest::newRow("claims the registrar's address") << ";received=127.0.0.1";
    }

    void callNotFromTheRegistrarIsDroppedUnread()
    {
        QFETCH(QString, via);
        const quint16 port = startEngine("udp");
        if (port == 0)
            return;
        const qsizetype before = _events->size();
        SippPeer stranger(scenario("call_in_refused.xml"));
        stranger.setLocalAddress("127.0.0.2");
        stranger.addArguments({"-key", "caller", "Scanner", "-key", "viaextra", via});
        QVERIFY2(stranger.startClient("127.0.0.1", port, "alice"), qPrintable(stranger.problem()));
        const auto drops = [&] {
            QStringList lines;
            for (const QString &message : _events->logMessages()) {
                if (message.contains("front door:"))
                    lines.append(message);
            }
            return lines;
        };
        QVERIFY2(QTest::qWaitFor([&] { return !drops().isEmpty(); }, eventWaitMs),
                 qPrintable(_events->dump()));
        stranger.stop();
        QVERIFY2(stranger.received("SIP/2.0 ").isEmpty(), qPrintable(stranger.report()));
        QVERIFY(refusals(before).isEmpty());
        const QStringList lines = drops();
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains("\"127.0.0.2\"")
                         && lines.first().contains("not sent by the server"),
                 qPrintable(lines.first()));
        stillRingsForTheRegistrar(before);
    }

    // The proxy relays a call for another user ("9" + the contact port) to the engine: 404.
    void callForAnotherUserIsNotFound()
    {
        const quint16 port = startEngine("udp");
        if (port == 0)
            return;
        const qsizetype before = _events->size();
        SippPeer caller(scenario("call_in_authenticated_refused.xml"));
        QVERIFY2(caller.startClient("127.0.0.1", _server->sipPort(),
                                    KamailioServer::numberForPort(port)),
                 qPrintable(caller.problem()));
        QCOMPARE(refusedWith(caller), 404);
        QCOMPARE(loggedRefusals(before).size(), 1);
        stillRingsForTheRegistrar(before);
    }

    // Display names the stack cannot hold (it crashed from about 1,020 characters on), sent
    // through the registrar without authentication: refused with 400, and the engine goes on.
    // An INVITE with 65,000 characters in it passes no proxy here: over UDP it fills a
    // datagram that kamailio cannot add its headers to, over TCP kamailio closes the
    // connection that brings it. So it is sent from the registrar's address (127.0.0.1)
    // straight to the engine's UDP contact (one datagram of some 65,480 bytes), as a registrar
    // that passed it on would: the front door drops it unread (FrontDoorTest). Over TCP the
    // engine listens nowhere, so only its own connection to the registrar could bring it.
    void overlongCallerNamesAreRefused_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<QString>("transport");
        QTest::newRow("1020 udp proxy") << 1020 << "udp";
        QTest::newRow("4096 udp proxy") << 4096 << "udp";
        QTest::newRow("4096 tcp proxy") << 4096 << "tcp";
    }

    void overlongCallerNamesAreRefused()
    {
        QFETCH(int, length);
        QFETCH(QString, transport);
        if (startEngine(transport) == 0)
            return;
        const quint16 port = _server->sipPort();
        const qsizetype before = _events->size();
        SippPeer caller(scenario("call_in_refused.xml"));
        caller.addArguments(
                {"-key", "caller", QString(length, QLatin1Char('A')), "-key", "viaextra", ""});
        if (transport == "tcp")
            caller.addArguments({"-t", "t1"});
        QVERIFY2(caller.startClient("127.0.0.1", port, "alice"), qPrintable(caller.problem()));
        QCOMPARE(refusedWith(caller), 400);
        const QStringList lines = loggedRefusals(before);
        QCOMPARE(lines.size(), 1);
        // The log quotes none of the name.
        QVERIFY2(lines.first().size() < 300, qPrintable(lines.first()));
        stillRingsForTheRegistrar(before);
    }
};

TAMSEL_TEST(IncomingGateTest)
#include "incoming_gate_test.moc"

#include "engine_test_helpers.h"
#include "listening_sockets.h"

#include "support/kamailio_server.h"
#include "support/rtp_listener.h"
#include "support/sipp_peer.h"
#include "support/test_registry.h"
#include "support/udp_relay.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUdpSocket>

namespace {
constexpr int eventWaitMs = 15000;
constexpr int sippWaitMs = 15000;
// The stack's own retry timer after a failed registration, shortened for these tests (it is
// 60 s otherwise): a refused account that the stack tried again would show within a few.
constexpr int stackRetryMs = 700;
// The keep-alive interval of the keep-alive cases, in seconds.
constexpr int keepAliveSeconds = 2;

QString scenario(const QString &name)
{
    return QStringLiteral(TAMSEL_SIPP_SCENARIOS "/") + name;
}

int requestsOf(const KamailioServer &server, const QString &method)
{
    return int(server.log().count(QStringLiteral("request ") + method + QLatin1Char(' ')));
}

// The bytes of every file under the folder.
qint64 folderBytes(const QString &folder)
{
    qint64 bytes = 0;
    QDirIterator files(folder, QDir::Files | QDir::Hidden | QDir::NoSymLinks,
                       QDirIterator::Subdirectories);
    while (files.hasNext())
        bytes += files.nextFileInfo().size();
    return bytes;
}

// One PCMU packet (20 ms of silence) with the given sequence number.
QByteArray pcmuPacket(quint16 sequence)
{
    QByteArray packet(12 + 160, char(0xff));
    packet[0] = char(0x80);
    packet[1] = 0;
    packet[2] = char(sequence >> 8);
    packet[3] = char(sequence & 0xff);
    const quint32 timestamp = quint32(sequence) * 160;
    for (int i = 0; i < 4; ++i)
        packet[4 + i] = char(timestamp >> (24 - 8 * i));
    for (int i = 0; i < 4; ++i)
        packet[8 + i] = char(0x5a);
    return packet;
}
} // namespace

// What the engine's lines put on the wire, against kamailio and sipp: a refused account stays
// quiet (the stack's own retry timer included), RFC 2833 digits go out with the payload type
// the answer gave, the keep-alive is the one the account chose, no listening socket is opened,
// and nothing in the engine's folder grows with calls.
class LineOnTheWireTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<KamailioServer> _server;

private Q_SLOTS:
    void initTestCase()
    {
        qputenv("TAMSEL_SIP_STACK_RETRY_MS", QByteArray::number(stackRetryMs));
        _server = std::make_unique<KamailioServer>(
                QList<KamailioServer::User>{{"alice", "alicepw"},
                                            {"carol", "carolpw", true},
                                            {"dora", "dorapw"},
                                            {"frank", "frankpw", false, 1}});
        QVERIFY2(_server->start(), qPrintable(_server->problem()));
    }

    void cleanupTestCase()
    {
        _server.reset();
        qunsetenv("TAMSEL_SIP_STACK_RETRY_MS");
    }

    // After a refusal of the account (403 for its rights, 401 for its password) nothing more
    // is sent for it: not by the stack's own retry timer either, shortened here to well under
    // the window watched (stackRetriesOnItsShortTimer shows it at work). Registering again (what
    // the app does when the network comes back) sends the request once more, and only once.
    void refusedAccountStaysQuiet_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("code");
        QTest::newRow("403") << "carol"
                             << "carolpw" << 403;
        QTest::newRow("401") << "dora"
                             << "wrong" << 401;
    }

    void refusedAccountStaysQuiet()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(int, code);
        // Six periods of the stack's retry timer.
        const int windowMs = 6 * stackRetryMs;
        SipEngineModule engine;
        EngineEventLog events(engine);
        invokeEngine(engine, "initialize", initializeArguments(_server->sipPort()));
        invokeEngine(engine, "register", registerArguments(user, password, "none", 0));
        const auto failed = events.waitForRegistration({"REGISTERED", "FAILED"}, eventWaitMs);
        QVERIFY2(failed && failed->value("code").toInt() == code, qPrintable(events.dump()));
        QTRY_VERIFY_WITH_TIMEOUT(!_server->registersOf(user).isEmpty(), eventWaitMs);
        const int firstAttempt = int(_server->registersOf(user).size());
        QTest::qWait(windowMs);
        QCOMPARE(_server->registersOf(user).size(), firstAttempt);
        QVERIFY2(events.logMessages().join('\n').contains(
                         QStringLiteral("registration refused (%1)").arg(code)),
                 qPrintable(events.dump()));

        const qsizetype before = events.size();
        invokeEngine(engine, "register", registerArguments(user, password, "none", 0));
        const auto again = events.waitForRegistration({"REGISTERED", "FAILED"}, eventWaitMs,
                                                      QString(), before);
        QVERIFY2(again && again->value("code").toInt() == code, qPrintable(events.dump()));
        QTRY_COMPARE_WITH_TIMEOUT(_server->registersOf(user).size(), 2 * firstAttempt, eventWaitMs);
        QTest::qWait(windowMs);
        QCOMPARE(_server->registersOf(user).size(), 2 * firstAttempt);
        invokeEngine(engine, "dispose");
    }

    // The stack's timer is live at that length: a server that hangs up on every connection is
    // tried again by it every period (at its default of 60 s this window would see two tries,
    // the first and the stack's immediate second).
    void stackRetriesOnItsShortTimer()
    {
        QTcpServer hangingUp;
        int connections = 0;
        QObject::connect(&hangingUp, &QTcpServer::newConnection, &hangingUp, [&] {
            while (QTcpSocket *socket = hangingUp.nextPendingConnection()) {
                ++connections;
                socket->abort();
                socket->deleteLater();
            }
        });
        QVERIFY(hangingUp.listen(QHostAddress::LocalHost));
        SipEngineModule engine;
        EngineEventLog events(engine);
        invokeEngine(engine, "initialize", initializeArguments(hangingUp.serverPort(), "tcp"));
        invokeEngine(engine, "register", registerArguments("alice", "alicepw", "none", 0));
        QVERIFY2(events.waitForRegistration({"FAILED"}, eventWaitMs), qPrintable(events.dump()));
        QTRY_VERIFY2_WITH_TIMEOUT(connections >= 5, qPrintable(QString::number(connections)),
                                  6 * stackRetryMs);
        invokeEngine(engine, "dispose");
    }

    // The keep-alive on the wire is the one chosen. OPTIONS: a ping per interval, over UDP and
    // TCP alike; CRLF: datagrams that are no SIP request; none: nothing at all. REGISTER is not
    // repeated in any of them (the registration's refresh is two minutes away).
    void keepAliveIsTheOneChosen_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("transport");
        QTest::newRow("options over udp") << "options"
                                          << "udp";
        QTest::newRow("options over tcp") << "options"
                                          << "tcp";
        QTest::newRow("crlf over udp") << "crlf"
                                       << "udp";
        QTest::newRow("none over udp") << "none"
                                       << "udp";
    }

    void keepAliveIsTheOneChosen()
    {
        QFETCH(QString, method);
        QFETCH(QString, transport);
        const bool udp = transport == "udp";
        UdpRelay relay(_server->sipPort());
        QVERIFY(relay.isListening());
        SipEngineModule engine;
        EngineEventLog events(engine);
        invokeEngine(engine, "initialize",
                     initializeArguments(udp ? relay.port() : _server->sipPort(), transport));
        const int registersBefore = requestsOf(*_server, "REGISTER");
        const int optionsBefore = requestsOf(*_server, "OPTIONS");
        invokeEngine(engine, "register",
                     registerArguments("alice", "alicepw", method, keepAliveSeconds));
        const auto outcome = events.waitForRegistration({"REGISTERED", "FAILED"}, eventWaitMs);
        QVERIFY2(outcome && outcome->value("state") == "REGISTERED", qPrintable(events.dump()));
        const qsizetype registered = events.size();
        QTRY_VERIFY_WITH_TIMEOUT(requestsOf(*_server, "REGISTER") > registersBefore, eventWaitMs);
        const int registers = requestsOf(*_server, "REGISTER");
        relay.resetCounts();

        const int watchedMs = 3 * keepAliveSeconds * 1000 + 500;
        QTest::qWait(watchedMs);
        const int pings = requestsOf(*_server, "OPTIONS") - optionsBefore;
        QCOMPARE(requestsOf(*_server, "REGISTER"), registers);
        if (method == "options") {
            QVERIFY2(pings >= 2 && pings <= 4, qPrintable(QString::number(pings)));
        } else {
            QCOMPARE(pings, 0);
            if (method == "crlf")
                QVERIFY(relay.toServer().datagrams >= 2);
            else
                QCOMPARE(relay.toServer().datagrams, 0);
        }
        // Answered pings say nothing.
        QVERIFY2(!events.waitForType("registrationState", 0, registered),
                 qPrintable(events.dump()));
        invokeEngine(engine, "dispose");
    }

    // RFC 3264: the events go out with the payload type the far end's answer gave for
    // telephone-event, whatever number the offer carried.
    void dtmfFollowsTheAnswersPayloadType_data()
    {
        QTest::addColumn<int>("payloadType");
        QTest::newRow("101") << 101;
        QTest::newRow("110") << 110;
    }

    void dtmfFollowsTheAnswersPayloadType()
    {
        QFETCH(int, payloadType);
        SippPeer peer(scenario("answer_event_payload.xml"));
        peer.addArguments({"-key", "tepayload", QString::number(payloadType)});
        RtpListener farEnd;
        QVERIFY2(farEnd.adopt(peer.takeRtpSocket()), qPrintable(farEnd.problem()));
        QVERIFY2(peer.startServer(), qPrintable(peer.problem()));
        SipEngineModule engine;
        EngineEventLog events(engine);
        invokeEngine(engine, "initialize", initializeArguments(_server->sipPort()));
        invokeEngine(engine, "register", registerArguments("alice", "alicepw"));
        QVERIFY2(events.waitForRegistration({"REGISTERED"}, eventWaitMs),
                 qPrintable(events.dump()));
        invokeEngine(engine, "call",
                     {{"destination", KamailioServer::numberForPort(peer.sipPort())}});
        QVERIFY2(events.waitForCallState({"CONFIRMED"}, eventWaitMs),
                 qPrintable(events.dump() + "\n" + peer.report()));
        const qint64 confirmedUs = RtpListener::nowUs();
        invokeEngine(engine, "sendDtmf", {{"digit", "5"}});
        invokeEngine(engine, "sendDtmf", {{"digit", "#"}});
        QTRY_VERIFY_WITH_TIMEOUT(farEnd.packets(payloadType, confirmedUs).size() >= 2, eventWaitMs);
        QTest::qWait(300); // the last packets of the second digit
        for (const RtpListener::Packet &packet : farEnd.packets(payloadType, confirmedUs))
            QCOMPARE(packet.payloadBytes, 4);
        // No event under any other dynamic number.
        for (int other = 96; other < 128; ++other) {
            if (other != payloadType)
                QVERIFY2(farEnd.packets(other).isEmpty(), qPrintable(QString::number(other)));
        }
        const qsizetype before = events.size();
        invokeEngine(engine, "hangup");
        QVERIFY(events.waitForCallState({"ENDED"}, eventWaitMs, before));
        QVERIFY2(peer.waitForFinished(sippWaitMs), qPrintable(peer.report()));
        invokeEngine(engine, "dispose");
    }

    // Without a sound card the far end's audio is kept nowhere: after a first call with audio
    // both ways, more such calls leave the engine's folder exactly as large.
    void callsLeaveTheFolderAsItWas()
    {
        constexpr int calls = 5;
        constexpr int packetsPerCall = 50; // one second
        SipEngineModule engine;
        EngineEventLog events(engine);
        invokeEngine(engine, "initialize", initializeArguments(_server->sipPort()));
        invokeEngine(engine, "register", registerArguments("alice", "alicepw"));
        QVERIFY2(events.waitForRegistration({"REGISTERED"}, eventWaitMs),
                 qPrintable(events.dump()));
        QVERIFY2(events.logMessages().join('\n').contains("no microphone and speaker found"),
                 "this machine has a sound card: the case is not the one meant");
        const QString folder = events.engineFolder();
        QVERIFY(!folder.isEmpty());
        QList<qint64> sizes;
        for (int call = 0; call < calls; ++call) {
            SippPeer peer(scenario("answer.xml"));
            QUdpSocket media;
            QVERIFY(media.setSocketDescriptor(peer.takeRtpSocket(), QAbstractSocket::BoundState));
            QVERIFY2(peer.startServer(), qPrintable(peer.problem()));
            const qsizetype before = events.size();
            invokeEngine(engine, "call",
                         {{"destination", KamailioServer::numberForPort(peer.sipPort())}});
            QVERIFY2(events.waitForCallState({"CONFIRMED"}, eventWaitMs, before),
                     qPrintable(events.dump() + "\n" + peer.report()));
            static const QRegularExpression audioPort(QStringLiteral("m=audio ([0-9]+) "));
            const QRegularExpressionMatch offered =
                    audioPort.match(peer.received("INVITE ").value(0));
            QVERIFY2(offered.hasMatch(), qPrintable(peer.messages()));
            const quint16 enginePort = quint16(offered.captured(1).toUInt());
            for (int i = 0; i < packetsPerCall; ++i) {
                media.writeDatagram(pcmuPacket(quint16(i)), QHostAddress::LocalHost, enginePort);
                QTest::qWait(20);
            }
            const qsizetype up = events.size();
            invokeEngine(engine, "hangup");
            QVERIFY(events.waitForCallState({"ENDED"}, eventWaitMs, up));
            QVERIFY2(peer.waitForFinished(sippWaitMs), qPrintable(peer.report()));
            sizes.append(folderBytes(folder));
        }
        qInfo().noquote() << "engine folder after each call (bytes):" << sizes;
        for (qint64 size : sizes)
            QVERIFY2(size <= sizes.first(), qPrintable(QString::number(size)));
        QDirIterator wave(folder, {"*.wav"}, QDir::Files, QDirIterator::Subdirectories);
        QStringList waves;
        while (wave.hasNext())
            waves.append(QFileInfo(wave.next()).fileName());
        QCOMPARE(waves, QStringList({"silence.wav"}));
        invokeEngine(engine, "dispose");
    }

    // A line opens no listening TCP socket of its own, whatever its transport, and the stack
    // says nothing of binding one.
    void linesListenNowhereOverTcp_data()
    {
        QTest::addColumn<QString>("transport");
        QTest::newRow("udp") << "udp";
        QTest::newRow("tcp") << "tcp";
        QTest::newRow("tls") << "tls";
    }

    void linesListenNowhereOverTcp()
    {
        QFETCH(QString, transport);
        const QSet<quint64> before = ListeningSockets::ofThisProcess();
        SipEngineModule engine;
        EngineEventLog events(engine);
        invokeEngine(
                engine, "initialize",
                initializeArguments(transport == "tls" ? _server->tlsPort() : _server->sipPort(),
                                    transport, transport == "tls"));
        invokeEngine(engine, "register", registerArguments("alice", "alicepw"));
        QVERIFY2(events.waitForRegistration({"REGISTERED"}, eventWaitMs),
                 qPrintable(events.dump()));
        QCOMPARE(ListeningSockets::ofThisProcess() - before, QSet<quint64>());
        const QString log = events.logMessages().join('\n');
        QVERIFY2(!log.contains("bind() failed"), qPrintable(log));
        invokeEngine(engine, "dispose");
    }
};

TAMSEL_TEST(LineOnTheWireTest)
#include "line_on_the_wire_test.moc"

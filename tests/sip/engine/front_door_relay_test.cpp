#include "engine_contact_port.h"
#include "engine_test_helpers.h"
#include "raw_sip_request.h"

#include "support/registered_engine_fixture.h"
#include "support/sipp_peer.h"
#include "support/test_registry.h"

#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>

#include <algorithm>

namespace {
constexpr int eventWaitMs = 15000;
constexpr int sippWaitMs = 20000;
constexpr int answerWaitMs = 5000;
// Generous beside the machine's own timer gaps under parallel builds (tens of ms); the parser
// took seconds over what these tests send before the front door bounded it.
constexpr qint64 longestStallMs = 500;

// The account's user: a provider's 32-hex user name, as in the long addresses it must reach.
const QByteArray user = "0123456789abcdef0123456789abcdef";

QString scenario(const QString &name)
{
    return QStringLiteral(TAMSEL_SIPP_SCENARIOS "/") + name;
}

// One header of `count` URIs of 1,000 characters each.
QByteArray longUris(const QByteArray &name, int count)
{
    QByteArrayList uris;
    for (int i = 0; i < count; ++i)
        uris.append("<sip:" + QByteArray(980, 'r') + "@10.0.0." + QByteArray::number(i + 1)
                    + ":5060;lr>");
    return name + ": " + uris.join(',') + "\r\n";
}

QByteArray chain(const QByteArray &name, int count, const QByteArray &value)
{
    QByteArray headers;
    for (int i = 0; i < count; ++i)
        headers += name + ": " + QByteArray(value).replace('#', QByteArray::number(i + 1)) + "\r\n";
    return headers;
}

// An audio offer of some 12 kB: PCMU, and many attribute lines.
QByteArray largeOffer()
{
    QByteArray sdp =
            "v=0\r\no=caller 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
            "m=audio 40000 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n";
    for (int i = 0; sdp.size() < 12000; ++i)
        sdp += "a=x-padding:" + QByteArray::number(i) + ' ' + QByteArray(96, 'p') + "\r\n";
    return sdp;
}

using RawSipRequest::ackOf;
using RawSipRequest::callIdOf;
using RawSipRequest::finalAnswer;
using RawSipRequest::statusOf;

QByteArray request(const QByteArray &method, const QByteArray &uri, const QUdpSocket &socket,
                   const QByteArray &extra = {}, const QByteArray &body = {})
{
    return RawSipRequest::request(method, uri, socket, user, extra, body);
}

// The longest gap of a 5 ms timer on the event loop while it lives.
class StallWatch
{
public:
    StallWatch()
    {
        _clock.start();
        _ticker.setInterval(5);
        QObject::connect(&_ticker, &QTimer::timeout, [this] { _tick(); });
        _ticker.start();
    }

    qint64 longest()
    {
        _tick();
        return _longest;
    }

private:
    void _tick()
    {
        _longest = std::max(_longest, _clock.elapsed() - _last);
        _last = _clock.elapsed();
    }

    QElapsedTimer _clock;
    QTimer _ticker;
    qint64 _last = 0;
    qint64 _longest = 0;
};
} // namespace

// What the registrar relays reaches the SIP stack's parser only within bounds that it parses
// quickly, over UDP and TCP alike: a request with long addresses in its Route or Record-Route,
// relayed by kamailio from another host or sent from the registrar's own address, is answered
// 513 without the stack parsing it, the event loop never stalls, the registration holds and a
// normal call rings after it; and the long addresses real providers and registrars use (a
// GRUU, IPv6 contacts with kamailio's alias, a 20-hop chain with a large offer, a SHAKEN
// Identity) ring and are answered end to end.
class FrontDoorRelayTest : public QObject, private RegisteredEngineFixture
{
    Q_OBJECT

private:
    // An engine registered as the 32-hex user over the transport; the port of its contact
    // ("udp": its UDP socket; "tcp": the local port of its connection), or 0 (failed).
    quint16 startEngine(const QString &transport)
    {
        if (!registerEngine(initializeArguments(_server->sipPort(), transport),
                            QString::fromLatin1(user), "userpw"))
            return 0;
        const quint16 port = engineContactPort(transport, _server->sipPort());
        if (port == 0)
            QTest::qFail("no SIP socket of the engine found", __FILE__, __LINE__);
        return port;
    }

    QStringList logLines(const QString &part, qsizetype from) const
    {
        return _events->logLines(part, from);
    }

    // Still registered, no call rang, and a normal call through the registrar rings; how long
    // that call took to ring, in ms (-1: the test failed).
    qint64 normalCallRings(qsizetype eventsBefore)
    {
        const auto failed = [](const QString &what) {
            QTest::qFail(qPrintable(what), __FILE__, __LINE__);
            return qint64(-1);
        };
        if (_events->waitForType("incomingCall", 0, eventsBefore))
            return failed("a call rang before the normal one");
        if (_events->waitForRegistration({"FAILED", "UNREGISTERED"}, 0, QString(), eventsBefore))
            return failed("the registration ended:\n" + _events->dump());
        QElapsedTimer clock;
        clock.start();
        const qsizetype before = _events->size();
        SippPeer normal(scenario("call_in_declined.xml"));
        if (!normal.startClient("127.0.0.1", _server->sipPort(), QString::fromLatin1(user)))
            return failed(normal.problem());
        if (!_events->waitForType("incomingCall", eventWaitMs, before))
            return failed(_events->dump() + "\n" + normal.report());
        const qint64 rang = clock.elapsed();
        invokeEngine(*_engine, "hangup");
        if (!normal.waitForFinished(sippWaitMs) || normal.exitCode() != 0)
            return failed(normal.report());
        return rang;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The class's own registrar: its one user is the 32-hex one.
        _server = std::make_unique<KamailioServer>(
                QList<KamailioServer::User>{{QString::fromLatin1(user), "userpw"}});
        QVERIFY2(_server->start(), qPrintable(_server->problem()));
    }

    void cleanup() { disposeEngine(); }

    void cleanupTestCase() { stopRegistrar(); }

    // Two headers of seven 1,000-character URIs each: relayed by kamailio from another host
    // (Record-Route) over the engine's UDP socket or its TCP connection, or straight from the
    // registrar's address (Route). Each is answered 513 by the engine without its parser, one
    // log line says so, and the engine carries on.
    void longAddressesAreAnsweredUnparsed_data()
    {
        QTest::addColumn<QString>("transport");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<bool>("relayed");
        for (const char *transport : {"udp", "tcp"}) {
            for (const char *method : {"INVITE", "OPTIONS"})
                QTest::addRow("%s %s relayed from another host", transport, method)
                        << QString::fromLatin1(transport) << QByteArray(method) << true;
        }
        for (const char *method : {"INVITE", "OPTIONS"})
            QTest::addRow("udp %s from the registrar's address", method)
                    << QStringLiteral("udp") << QByteArray(method) << false;
    }

    void longAddressesAreAnsweredUnparsed()
    {
        QFETCH(QString, transport);
        QFETCH(QByteArray, method);
        QFETCH(bool, relayed);
        const quint16 contact = startEngine(transport);
        if (contact == 0)
            return;
        const qsizetype before = _events->size();
        QUdpSocket sender;
        QVERIFY(sender.bind(QHostAddress(relayed ? "127.0.0.2" : "127.0.0.1"), 0));
        const QByteArray headers = longUris(relayed ? "Record-Route" : "Route", 7).repeated(2);
        const QByteArray uri = relayed
                ? "sip:" + user + "@127.0.0.1"
                : "sip:" + user + "@127.0.0.1:" + QByteArray::number(contact);
        const QByteArray sent = request(method, uri, sender, headers);
        StallWatch stalls;
        sender.writeDatagram(sent, QHostAddress::LocalHost, relayed ? _server->sipPort() : contact);
        const QByteArray answer = finalAnswer(sender, answerWaitMs);
        QCOMPARE(statusOf(answer), 513);
        if (method == "INVITE")
            sender.writeDatagram(ackOf(sent, answer), QHostAddress::LocalHost,
                                 relayed ? _server->sipPort() : contact);
        QVERIFY2(QTest::qWaitFor([&] { return !logLines("front door:", before).isEmpty(); },
                                 eventWaitMs),
                 qPrintable(_events->dump()));
        const qint64 rang = normalCallRings(before);
        QVERIFY(rang >= 0);
        const qint64 stall = stalls.longest();
        qInfo("longest stall %lld ms, a normal call rang %lld ms after it was placed", stall, rang);
        QVERIFY2(stall < longestStallMs, qPrintable(QString::number(stall)));
        const QStringList lines = logLines("front door:", before);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains("over " + transport.toUpper())
                         && lines.first().contains("answered 513"),
                 qPrintable(lines.first()));
    }

    // A datagram larger than the front door reads (an INVITE with a 40 kB offer), from the
    // registrar's address, is answered 513 at once from the part the door read; its ACK ends
    // there (the stack knows no transaction to answer it from), and the line reads on: the
    // next answer is the next OPTIONS' 200.
    void anOversizeDatagramIsAnswered513()
    {
        const quint16 contact = startEngine("udp");
        if (contact == 0)
            return;
        const qsizetype before = _events->size();
        QUdpSocket sender;
        QVERIFY(sender.bind(QHostAddress::LocalHost, 0));
        const QByteArray uri = "sip:" + user + "@127.0.0.1:" + QByteArray::number(contact);
        QByteArray offer = largeOffer();
        while (offer.size() < 40000)
            offer += offer;
        const QByteArray sent = request("INVITE", uri, sender, {}, offer);
        QVERIFY(sent.size() > 32768);
        sender.writeDatagram(sent, QHostAddress::LocalHost, contact);
        const QByteArray answer = finalAnswer(sender, answerWaitMs);
        QCOMPARE(statusOf(answer), 513);
        QVERIFY2(answer.contains(callIdOf(sent)), answer.constData());
        sender.writeDatagram(ackOf(sent, answer), QHostAddress::LocalHost, contact);
        sender.writeDatagram(request("OPTIONS", uri, sender), QHostAddress::LocalHost, contact);
        const QByteArray next = finalAnswer(sender, answerWaitMs);
        QVERIFY2(statusOf(next) == 200, qPrintable(next + '\n' + _events->dump()));
        QVERIFY2(!_events->waitForType("incomingCall", 0, before), qPrintable(_events->dump()));
        const QStringList lines = logLines("front door:", before);
        QVERIFY2(lines.size() == 1 && lines.first().contains("answered 513"),
                 qPrintable(lines.join('\n')));
    }

    // The long addresses that real registrars and providers send, straight from the
    // registrar's address: an INVITE rings, an OPTIONS is answered 200.
    void realAddressesRingAndAreAnswered_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("uriTail");
        QTest::addColumn<QByteArray>("extra");
        QTest::addColumn<bool>("largeOffer");
        const QList<std::tuple<const char *, QByteArray, QByteArray, bool>> shapes = {
                {"GRUU",
                 "@sip.eu-central-1.voice.example-provider.com;gr=urn:uuid:"
                 "f81d4fae-7dec-11d0-a765-00a0c91e6bf6",
                 {},
                 false},
                {"full IPv6 address", "@[2001:0db8:85a3:0000:0000:8a2e:0370:7334]", {}, false},
                {"kamailio alias", "@192.168.100.200:5060;alias=192.168.100.200~5060~1", {}, false},
                {"x-ast-orig-host",
                 "@192.168.100.200:5060;x-ast-orig-host=192.168.100.200:5060",
                 {},
                 false},
                {"IPv6, ob and an IPv6 alias",
                 "@[2001:db8:85a3::8a2e:370:7334]:5060;ob;alias=[2001:db8:85a3::8a2e:370:7335]~"
                 "5060~1",
                 {},
                 false},
                {"20 Record-Route and 20 Via with a 12 kB offer", "@127.0.0.1",
                 chain("Via", 20,
                       "SIP/2.0/UDP 10.0.#.1:5060;branch=z9hG4bK#abcdef0123456789;"
                       "received=10.0.#.2;rport=5060")
                         + chain("Record-Route", 20,
                                 "<sip:10.0.#.1;lr;r2=on;ftag=as5f3c2a1b;did=1a2.b3c1>"),
                 true},
                // Carriers' chains of host names: twenty proxies of 60-character names with
                // their dialog parameters, and six of 39.
                {"20 Record-Route of host names with ftag and did, 19 Via, a 12 kB offer",
                 "@127.0.0.1",
                 chain("Via", 19,
                       "SIP/2.0/UDP "
                       "proxy-#.edge-cluster-3.tokyo-east-1.sip.carrier.example.net:5060;"
                       "branch=z9hG4bK#abcdef0123456789;received=10.0.#.2;rport=5060")
                         + chain("Record-Route", 20,
                                 "<sip:proxy-#.edge-cluster-3.tokyo-east-1.sip.carrier.example.net;"
                                 "lr;ftag=as5f3c2a1b;did=1a2.b3c1>"),
                 true},
                {"6 Via and 6 Record-Route of 39-character host names", "@127.0.0.1",
                 chain("Via", 6,
                       "SIP/2.0/UDP sbc-#.tokyo-east-1.voice.carrier-01.net:5060;"
                       "branch=z9hG4bK#abcdef0123456789;rport=5060")
                         + chain("Record-Route", 6,
                                 "<sip:sbc-#.tokyo-east-1.voice.carrier-01.net;lr;ftag="
                                 "as5f3c2a1b>"),
                 false},
                {"20 Record-Route of 53-character host names", "@127.0.0.1",
                 chain("Record-Route", 20,
                       "<sip:edge-proxy-#.tokyo-2.sip.carrier-network.example.net;lr>"),
                 false},
                {"SHAKEN Identity", "@127.0.0.1",
                 "Identity: eyJhbGciOiJFUzI1NiIsInBwdCI6InNoYWtlbiJ9." + QByteArray(700, 'A') + '.'
                         + QByteArray(86, 'B')
                         + ";info=<https://cert.example.org/passport.cer>;alg=ES256;ppt=shaken\r\n",
                 false},
        };
        for (const auto &[name, tail, extra, offer] : shapes) {
            for (const char *method : {"INVITE", "OPTIONS"})
                QTest::addRow("%s %s", method, name)
                        << QByteArray(method) << tail << extra << offer;
        }
    }

    void realAddressesRingAndAreAnswered()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, uriTail);
        QFETCH(QByteArray, extra);
        QFETCH(bool, largeOffer);
        const quint16 contact = startEngine("udp");
        if (contact == 0)
            return;
        const qsizetype before = _events->size();
        QUdpSocket sender;
        QVERIFY(sender.bind(QHostAddress("127.0.0.1"), 0));
        const QByteArray body = method == "INVITE"
                ? (largeOffer ? ::largeOffer() : RawSipRequest::offer())
                : QByteArray();
        const QByteArray sent = request(method, "sip:" + user + uriTail, sender, extra, body);
        QVERIFY(sent.size() <= 32768);
        StallWatch stalls;
        sender.writeDatagram(sent, QHostAddress::LocalHost, contact);
        if (method == "OPTIONS") {
            QCOMPARE(statusOf(finalAnswer(sender, answerWaitMs)), 200);
        } else {
            QVERIFY2(_events->waitForType("incomingCall", eventWaitMs, before),
                     qPrintable(_events->dump()));
            invokeEngine(*_engine, "hangup");
            const QByteArray answer = finalAnswer(sender, answerWaitMs);
            QVERIFY2(statusOf(answer) >= 400, answer.constData());
            sender.writeDatagram(ackOf(sent, answer), QHostAddress::LocalHost, contact);
        }
        qInfo("longest stall %lld ms, %lld bytes", stalls.longest(), qint64(sent.size()));
        QVERIFY2(logLines("front door:", before).isEmpty(),
                 qPrintable(logLines("front door:", before).join('\n')));
    }
};

TAMSEL_TEST(FrontDoorRelayTest)
#include "front_door_relay_test.moc"

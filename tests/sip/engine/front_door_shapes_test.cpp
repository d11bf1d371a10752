#include "engine_test_helpers.h"
#include "raw_sip_request.h"

#include "support/registered_engine_fixture.h"
#include "support/sipp_peer.h"
#include "support/test_registry.h"

#include <QTest>
#include <QUdpSocket>

namespace {
constexpr int eventWaitMs = 15000;
constexpr int sippWaitMs = 20000;
constexpr int answerWaitMs = 5000;
// How long a request relayed by kamailio may take to be answered: the engine answers in
// milliseconds, and kamailio drops some shapes unanswered.
constexpr int relayedWaitMs = 2000;
// How long a UDP sender waits before it sends an unanswered request again (RFC 3261's T1).
constexpr int retransmissionMs = 500;

using RawSipRequest::ackOf;
using RawSipRequest::finalAnswer;
using RawSipRequest::statusOf;

QString scenario(const QString &name)
{
    return QStringLiteral(TAMSEL_SIPP_SCENARIOS "/") + name;
}

// What a shape does to a clean request.
using Shape = QByteArray (*)(const QByteArray &request);

QByteArray withHeader(const QByteArray &request, const QByteArray &header)
{
    return QByteArray(request).replace("Max-Forwards: 70\r\n", "Max-Forwards: 70\r\n" + header);
}

const QList<std::tuple<const char *, Shape, bool>> &shapes()
{
    // Each shape, and whether the engine reads it (a folded header, unfolded first).
    static const QList<std::tuple<const char *, Shape, bool>> all = {
            {"TAB folding",
             [](const QByteArray &r) { return withHeader(r, "Subject: a\r\n\tb\r\n"); }, true},
            {"SP+TAB folding",
             [](const QByteArray &r) { return withHeader(r, "Subject: a\r\n \tb\r\n"); }, true},
            {"a line without a colon",
             [](const QByteArray &r) { return withHeader(r, "Subject a\r\n"); }, false},
            {"a NUL",
             [](const QByteArray &r) { return withHeader(r, QByteArray("Subject: a\0b\r\n", 15)); },
             false},
            {"a bad CSeq",
             [](const QByteArray &r) { return QByteArray(r).replace("CSeq: 1 ", "CSeq: 1x "); },
             false},
            {"a Via with port 99999",
             [](const QByteArray &r) {
                 return QByteArray(r).replace(
                         "\r\nFrom:",
                         "\r\nVia: SIP/2.0/UDP 10.0.0.9:99999;branch=z9hG4bK-far\r\nFrom:");
             },
             false},
            {"two Content-Length",
             [](const QByteArray &r) { return withHeader(r, "Content-Length: 0\r\n"); }, false},
            {"a raw U+202E in From",
             [](const QByteArray &r) {
                 return QByteArray(r).replace("From: <",
                                              "From: \xe2\x80\xae"
                                              "caller <");
             },
             false},
            {"a lone CR", [](const QByteArray &r) { return withHeader(r, "Subject: a\rb\r\n"); },
             false},
            // The stack makes its own branch of the From and To of a request whose Via has none
            // of RFC 3261's (the fuzz target's first crash of the stack).
            {"a To without a readable address and no branch",
             [](const QByteArray &r) {
                 return QByteArray(r)
                         .replace("To: <sip:alice@127.0.0.1>", "To: <sip::65536127.0.0.1>")
                         .replace(";branch=z9hG4bK-relay-", ";id=");
             },
             false},
    };
    return all;
}
} // namespace

// What the SIP stack's parser cannot read or reads wrong, sent as a registrar or a caller sends
// it: each shape as an INVITE and an OPTIONS, twice half a second apart (as a UDP sender resends
// an unanswered request; a second copy of a folded INVITE crashed the stack), straight from the
// registrar's address to the engine's UDP contact, and relayed by kamailio from another host
// over UDP and over the engine's TCP connection. The engine lives on and answers the registrar
// at once: a folded header is unfolded and read (the INVITE rings, the OPTIONS gets 200), the
// rest gets 400; a clean OPTIONS is still answered after each, and a normal call rings after
// them all. One engine per transport serves every row.
class FrontDoorShapesTest : public QObject, private RegisteredEngineFixture
{
    Q_OBJECT

private:
    QString _transport;
    quint16 _contact = 0;

    // The engine of the row's transport, registered as alice (started when the transport
    // changes); false when it did not register.
    bool engineOver(const QString &transport)
    {
        if (_engine && _transport == transport)
            return true;
        disposeEngine();
        _transport = transport;
        _contact = registerEngineOver(transport);
        return _contact != 0;
    }

    // The final answer to `sent`, sent twice; an INVITE that rings (`rings`) is declined
    // first, and a final answer to an INVITE acknowledged. Empty for none.
    QByteArray answerToTwoCopies(QUdpSocket &sender, const QByteArray &sent, quint16 port,
                                 bool rings, int waitMs, qsizetype eventsBefore)
    {
        sender.writeDatagram(sent, QHostAddress::LocalHost, port);
        QTest::qWait(retransmissionMs);
        sender.writeDatagram(sent, QHostAddress::LocalHost, port);
        if (rings && _events->waitForType("incomingCall", eventWaitMs, eventsBefore))
            invokeEngine(*_engine, "hangup");
        const QByteArray answer = finalAnswer(sender, waitMs, sent);
        if (sent.startsWith("INVITE") && !answer.isEmpty())
            sender.writeDatagram(ackOf(sent, answer), QHostAddress::LocalHost, port);
        return answer;
    }

    // Still registered, and a normal call through the registrar rings.
    void normalCallRings(qsizetype eventsBefore)
    {
        QVERIFY2(!_events->waitForRegistration({"FAILED", "UNREGISTERED"}, 0, QString(),
                                               eventsBefore),
                 qPrintable(_events->dump()));
        const qsizetype before = _events->size();
        SippPeer normal(scenario("call_in_declined.xml"));
        QVERIFY2(normal.startClient("127.0.0.1", _server->sipPort(), "alice"),
                 qPrintable(normal.problem()));
        QVERIFY2(_events->waitForType("incomingCall", eventWaitMs, before),
                 qPrintable(_events->dump() + "\n" + normal.report()));
        invokeEngine(*_engine, "hangup");
        QVERIFY2(normal.waitForFinished(sippWaitMs) && normal.exitCode() == 0,
                 qPrintable(normal.report()));
    }

private Q_SLOTS:
    void initTestCase() { startRegistrar(); }
    void cleanupTestCase()
    {
        disposeEngine();
        stopRegistrar();
    }

    void eachShapeIsReadOrAnswered_data()
    {
        QTest::addColumn<QString>("transport");
        QTest::addColumn<bool>("relayed");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<int>("shape");
        QTest::addColumn<bool>("lastOfEngine");
        const QList<std::pair<const char *, bool>> paths = {
                {"udp", false}, {"udp", true}, {"tcp", true}};
        for (const auto &[transport, relayed] : paths) {
            for (int shape = 0; shape < shapes().size(); ++shape) {
                for (const char *method : {"INVITE", "OPTIONS"}) {
                    const bool last = (relayed || QByteArray(transport) == "tcp")
                            && shape == shapes().size() - 1 && QByteArray(method) == "OPTIONS";
                    QTest::addRow("%s %s %s %s", transport,
                                  relayed ? "relayed from another host" : "from the registrar",
                                  method, std::get<0>(shapes().at(shape)))
                            << QString::fromLatin1(transport) << relayed << QByteArray(method)
                            << shape << last;
                }
            }
        }
    }

    void eachShapeIsReadOrAnswered()
    {
        QFETCH(QString, transport);
        QFETCH(bool, relayed);
        QFETCH(QByteArray, method);
        QFETCH(int, shape);
        QFETCH(bool, lastOfEngine);
        QVERIFY(engineOver(transport));
        const auto &[name, reshape, read] = shapes().at(shape);
        const qsizetype before = _events->size();
        QUdpSocket sender;
        QVERIFY(sender.bind(QHostAddress(relayed ? "127.0.0.2" : "127.0.0.1"), 0));
        const quint16 port = relayed ? _server->sipPort() : _contact;
        const QByteArray uri = relayed ? QByteArray("sip:alice@127.0.0.1")
                                       : "sip:alice@127.0.0.1:" + QByteArray::number(_contact);
        const QByteArray body = method == "INVITE" ? RawSipRequest::offer() : QByteArray();
        const QByteArray sent =
                reshape(RawSipRequest::request(method, uri, sender, "alice", {}, body));

        const QByteArray answer = answerToTwoCopies(sender, sent, port, read && method == "INVITE",
                                                    relayed ? relayedWaitMs : answerWaitMs, before);
        const int expected = read ? (method == "INVITE" ? 0 : 200) : 400;
        if (relayed && answer.isEmpty()) {
            // kamailio drops some of these itself (a NUL, a line without a colon, two
            // Content-Length); what it relays the engine answers.
            QVERIFY2(_events->logLines("front door:", before).isEmpty(),
                     qPrintable(_events->dump()));
        } else if (expected == 0) {
            QVERIFY2(statusOf(answer) >= 400, answer.constData());
        } else {
            QCOMPARE(statusOf(answer), expected);
        }
        if (!relayed && !read) {
            // Each copy is answered, and logged.
            const QString size = QStringLiteral("a message of %1 bytes").arg(sent.size());
            const auto answeredLines = [&] {
                return _events->logLines(size, before).filter("answered 400").size();
            };
            QTRY_COMPARE_WITH_TIMEOUT(answeredLines(), 2, answerWaitMs);
        }
        QVERIFY2(!_events->waitForType("incomingCall", 0, before) || read,
                 qPrintable(_events->dump()));

        // The engine still reads a clean request.
        const QByteArray options = RawSipRequest::request("OPTIONS", uri, sender, "alice");
        sender.writeDatagram(options, QHostAddress::LocalHost, port);
        QCOMPARE(statusOf(finalAnswer(sender, answerWaitMs, options)), 200);
        if (lastOfEngine)
            normalCallRings(0);
    }

    // A request of the registrar's whose Via names a transport other than the one it came over
    // (the stack answers over the transport the Via names, and crashed on one it does not
    // have): kept from the stack, answered 400 on the socket it came over, and logged; the
    // engine still reads a clean request.
    void aViaOfAnotherTransportIsAnsweredStatelessly_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("transport");
        QTest::newRow("INVITE, TLS") << QByteArray("INVITE") << QByteArray("TLS");
        QTest::newRow("OPTIONS, SCTP") << QByteArray("OPTIONS") << QByteArray("SCTP");
    }

    void aViaOfAnotherTransportIsAnsweredStatelessly()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, transport);
        QVERIFY(engineOver("udp"));
        const qsizetype before = _events->size();
        QUdpSocket sender;
        QVERIFY(sender.bind(QHostAddress::LocalHost, 0));
        const QByteArray uri = "sip:alice@127.0.0.1:" + QByteArray::number(_contact);
        const QByteArray sent =
                RawSipRequest::request(method, uri, sender, "alice")
                        .replace("Via: SIP/2.0/UDP ", "Via: SIP/2.0/" + transport + ' ');
        QCOMPARE(statusOf(answerToTwoCopies(sender, sent, _contact, false, answerWaitMs, before)),
                 400);
        const QString size = QStringLiteral("a message of %1 bytes").arg(sent.size());
        QTRY_VERIFY_WITH_TIMEOUT(!_events->logLines(size, before).filter("answered 400").isEmpty(),
                                 answerWaitMs);
        QVERIFY2(!_events->waitForType("incomingCall", 0, before), qPrintable(_events->dump()));
        const QByteArray options = RawSipRequest::request("OPTIONS", uri, sender, "alice");
        sender.writeDatagram(options, QHostAddress::LocalHost, _contact);
        QCOMPARE(statusOf(finalAnswer(sender, answerWaitMs, options)), 200);
    }
};

TAMSEL_TEST(FrontDoorShapesTest)
#include "front_door_shapes_test.moc"

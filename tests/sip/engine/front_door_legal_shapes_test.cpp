#include "engine_test_helpers.h"
#include "raw_sip_request.h"
#include "trickling_registrar.h"

#include "support/registered_engine_fixture.h"
#include "support/test_registry.h"

#include <QNetworkDatagram>
#include <QTest>
#include <QUdpSocket>

#include <memory>

namespace {
constexpr int eventWaitMs = 15000;
constexpr int answerWaitMs = 5000;

using RawSipRequest::ackOf;
using RawSipRequest::finalAnswer;
using RawSipRequest::statusOf;

// What a shape does to a clean message (a request, or a callee's answer).
using Shape = QByteArray (*)(const QByteArray &message);

qsizetype sectionSize(const QByteArray &message)
{
    return message.indexOf("\r\n\r\n") + 4;
}

QByteArray withHeaderName(const QByteArray &message, const QByteArray &written)
{
    return QByteArray(message).replace("\r\nContent-Length: ", "\r\n" + written);
}

// The display name of the sender's own address: a request's From, an answer's Contact (its To
// is the request's, as the caller wrote it).
QByteArray withFoldedName(const QByteArray &message)
{
    const QByteArray header = message.startsWith("SIP/") ? "\r\nContact: " : "\r\nFrom: ";
    return QByteArray(message).replace(header, header + "\"Yamada\r\n Taro\" ");
}

// The ways RFC 3261 lets a message be written that the registrar relays as they come (as
// border controllers that rewrite a body, and older phones, send them).
const QList<std::pair<const char *, Shape>> &shapes()
{
    static const QList<std::pair<const char *, Shape>> all = {
            {"a Content-Length folded onto a space",
             [](const QByteArray &m) { return withHeaderName(m, "Content-Length:\r\n "); }},
            {"a Content-Length folded onto a tab",
             [](const QByteArray &m) { return withHeaderName(m, "Content-Length:\r\n\t"); }},
            {"a compact Content-Length folded onto a space",
             [](const QByteArray &m) { return withHeaderName(m, "l:\r\n "); }},
            {"a compact Content-Length folded onto a tab",
             [](const QByteArray &m) { return withHeaderName(m, "l:\r\n\t"); }},
            {"no Content-Length",
             [](const QByteArray &m) {
                 const qsizetype start = m.indexOf("\r\nContent-Length: ") + 2;
                 return QByteArray(m).remove(start, m.indexOf("\r\n", start) + 2 - start);
             }},
            {"two bytes after the body", [](const QByteArray &m) { return m + "\r\n"; }},
            {"four bytes after the body", [](const QByteArray &m) { return m + "\r\n\r\n"; }},
            {"bare line feeds",
             [](const QByteArray &m) {
                 return m.first(sectionSize(m)).replace("\r\n", "\n") + m.sliced(sectionSize(m));
             }},
            {"a folded quoted display name", withFoldedName},
    };
    return all;
}

// The first request whose first line starts with `start` that the socket receives within the
// time; empty for none.
QByteArray nextRequest(QUdpSocket &socket, const QByteArray &start, QHostAddress *from = nullptr,
                       quint16 *fromPort = nullptr)
{
    QByteArray request;
    (void)QTest::qWaitFor(
            [&] {
                while (request.isEmpty() && socket.hasPendingDatagrams()) {
                    const QNetworkDatagram datagram = socket.receiveDatagram();
                    if (!datagram.data().startsWith(start))
                        continue;
                    request = datagram.data();
                    if (from)
                        *from = datagram.senderAddress();
                    if (fromPort)
                        *fromPort = quint16(datagram.senderPort());
                }
                return !request.isEmpty();
            },
            answerWaitMs);
    return request;
}

QByteArray answerOffer(quint16 rtpPort)
{
    return "v=0\r\no=callee 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
           "m=audio "
            + QByteArray::number(rtpPort) + " RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n";
}
} // namespace

// What RFC 3261 lets a message be written as reaches the stack as it means: each shape
// (a folded Content-Length, long or compact, onto a space or a tab; no Content-Length, which
// over UDP means the rest of the datagram; bytes after the body, which are cut off; lines
// ended by a bare LF; a folded quoted display name) on an INVITE (it rings), an OPTIONS (it is
// answered 200) and a callee's 200 OK (the call is confirmed), over UDP straight from the
// registrar's address and relayed by kamailio from another host, and relayed by kamailio to
// the engine's TCP connection. The front door refuses none of them (but what kamailio itself
// mangles, see aMangledRequestIsRefused); the shown name has one space where the fold was. One
// engine per transport serves every row.
class FrontDoorLegalShapesTest : public QObject, private RegisteredEngineFixture
{
    Q_OBJECT

private:
    QString _transport;
    quint16 _contact = 0;
    int _serial = 0;

    bool engineOver(const QString &transport)
    {
        if (_engine && _transport == transport)
            return true;
        disposeEngine();
        _transport = transport;
        _contact = registerEngineOver(transport);
        return _contact != 0;
    }

    // Nothing the far ends sent since `before` was refused by the front door.
    void nothingRefused(qsizetype before)
    {
        QVERIFY2(_events->logLines(QStringLiteral("front door:"), before).isEmpty(),
                 qPrintable(_events->dump()));
    }

    // kamailio (5.6) does not pass on a request whose From has a folded display name as it
    // came: it drops it, or relays it with control characters in the branch of its own Via,
    // which the front door refuses as it refuses them anywhere (answered 400; the answer goes
    // no further than kamailio, which cannot match its branch). Nothing rings, and the engine
    // reads on. The same shape sent straight is read.
    void aMangledRequestIsRefused(const QByteArray &method)
    {
        const qsizetype before = _events->size();
        QUdpSocket sender;
        QVERIFY(sender.bind(QHostAddress("127.0.0.2"), 0));
        const QByteArray uri = "sip:alice@127.0.0.1";
        const QByteArray body = method == "INVITE" ? RawSipRequest::offer() : QByteArray();
        const QByteArray sent =
                withFoldedName(RawSipRequest::request(method, uri, sender, "alice", {}, body));
        sender.writeDatagram(sent, QHostAddress::LocalHost, _server->sipPort());
        const QByteArray options = RawSipRequest::request("OPTIONS", uri, sender, "alice");
        sender.writeDatagram(options, QHostAddress::LocalHost, _server->sipPort());
        QCOMPARE(statusOf(finalAnswer(sender, answerWaitMs, options)), 200);
        QVERIFY2(!_events->waitForType("incomingCall", 0, before), qPrintable(_events->dump()));
        for (const QString &line : _events->logLines(QStringLiteral("front door:"), before))
            QVERIFY2(line.contains(QStringLiteral("a control character"))
                             && line.contains(QStringLiteral("answered 400")),
                     qPrintable(line));
    }

    void aRequestIsRead(const QByteArray &method, Shape shape, bool relayed, bool foldedName)
    {
        const qsizetype before = _events->size();
        QUdpSocket sender;
        QVERIFY(sender.bind(QHostAddress(relayed ? "127.0.0.2" : "127.0.0.1"), 0));
        const quint16 port = relayed ? _server->sipPort() : _contact;
        const QByteArray uri = relayed ? QByteArray("sip:alice@127.0.0.1")
                                       : "sip:alice@127.0.0.1:" + QByteArray::number(_contact);
        const QByteArray body = method == "INVITE" ? RawSipRequest::offer() : QByteArray();
        const QByteArray clean = RawSipRequest::request(method, uri, sender, "alice", {}, body);
        sender.writeDatagram(shape(clean), QHostAddress::LocalHost, port);
        if (method == "INVITE") {
            const auto ringing = _events->waitForType("incomingCall", eventWaitMs, before);
            QVERIFY2(ringing, qPrintable(_events->dump()));
            const QString from = ringing->value(QStringLiteral("from")).toString();
            if (foldedName)
                QVERIFY2(from.contains(QStringLiteral("\"Yamada Taro\"")), qPrintable(from));
            invokeEngine(*_engine, "hangup");
        }
        const QByteArray answer = finalAnswer(sender, answerWaitMs, clean);
        if (method == "INVITE") {
            QVERIFY2(statusOf(answer) >= 400, answer.constData());
            sender.writeDatagram(ackOf(clean, answer), QHostAddress::LocalHost, port);
        } else {
            QCOMPARE(statusOf(answer), 200);
        }
        nothingRefused(before);
    }

    // The engine calls a callee of the test's own through kamailio; the callee's 200 OK, made
    // to the shape, goes back through kamailio or (`straight`) from the callee, on the
    // registrar's address, to the engine's UDP contact.
    void anAnswerConfirmsTheCall(Shape shape, bool straight)
    {
        const qsizetype before = _events->size();
        QUdpSocket callee;
        QUdpSocket media;
        QVERIFY(callee.bind(QHostAddress::LocalHost, 0));
        QVERIFY(media.bind(QHostAddress::LocalHost, 0));
        invokeEngine(*_engine, "call",
                     {{"destination", KamailioServer::numberForPort(callee.localPort())}});
        QHostAddress proxy;
        quint16 proxyPort = 0;
        const QByteArray invite = nextRequest(callee, "INVITE ", &proxy, &proxyPort);
        QVERIFY2(!invite.isEmpty(), qPrintable(_events->dump()));
        // The phone's INVITE does not offer what its gate answers 405.
        const QByteArray allow = RawSipRequest::headerLines(invite, "Allow").value(0);
        for (const char *refused : {"MESSAGE", "SUBSCRIBE", "PUBLISH"})
            QVERIFY2(!allow.contains(refused), allow.constData());
        const QByteArray tag = "callee" + QByteArray::number(++_serial);
        const QByteArray contact = "Contact: <sip:callee@127.0.0.1:"
                + QByteArray::number(callee.localPort()) + ">\r\n";
        const QByteArray ok = RawSipRequest::responseTo(
                invite, 200, tag, contact, answerOffer(media.localPort()), straight ? 1 : 0);
        if (straight)
            callee.writeDatagram(shape(ok), QHostAddress::LocalHost, _contact);
        else
            callee.writeDatagram(shape(ok), proxy, proxyPort);
        const auto confirmed =
                _events->waitForCallState({"CONFIRMED", "FAILED", "ENDED"}, eventWaitMs, before);
        QVERIFY2(confirmed && confirmed->value("state") == "CONFIRMED",
                 qPrintable(_events->dump()));
        QVERIFY2(!nextRequest(callee, "ACK ").isEmpty(), qPrintable(_events->dump()));
        // kamailio's own transaction of the INVITE ends with the answer it relays.
        if (straight)
            callee.writeDatagram(RawSipRequest::responseTo(invite, 200, tag, contact,
                                                           answerOffer(media.localPort())),
                                 proxy, proxyPort);
        const qsizetype beforeHangup = _events->size();
        invokeEngine(*_engine, "hangup");
        const QByteArray bye = nextRequest(callee, "BYE ", &proxy, &proxyPort);
        QVERIFY2(!bye.isEmpty(), qPrintable(_events->dump()));
        callee.writeDatagram(RawSipRequest::responseTo(bye, 200, tag), proxy, proxyPort);
        QVERIFY2(_events->waitForCallState({"ENDED"}, eventWaitMs, beforeHangup),
                 qPrintable(_events->dump()));
        nothingRefused(before);
    }

private Q_SLOTS:
    void initTestCase() { startRegistrar(); }
    // A row that failed may leave its call up: the next row starts without one.
    void cleanup()
    {
        if (!_engine || !invokeEngine(*_engine, "hasActiveCall").toBool())
            return;
        const qsizetype before = _events->size();
        invokeEngine(*_engine, "hangup");
        (void)_events->waitForCallState({"ENDED", "FAILED"}, eventWaitMs, before);
    }
    void cleanupTestCase()
    {
        disposeEngine();
        stopRegistrar();
    }

    void eachShapeMeansWhatItSays_data()
    {
        QTest::addColumn<QString>("transport");
        QTest::addColumn<bool>("relayed");
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<int>("shape");
        const QList<std::pair<const char *, bool>> paths = {
                {"udp", false}, {"udp", true}, {"tcp", true}};
        for (const auto &[transport, relayed] : paths) {
            for (int shape = 0; shape < shapes().size(); ++shape) {
                for (const char *message : {"INVITE", "OPTIONS", "200 OK"}) {
                    QTest::addRow("%s %s, %s with %s", transport,
                                  relayed ? "relayed by the registrar" : "from the registrar",
                                  message, shapes().at(shape).first)
                            << QString::fromLatin1(transport) << relayed << QByteArray(message)
                            << shape;
                }
            }
        }
    }

    void eachShapeMeansWhatItSays()
    {
        QFETCH(QString, transport);
        QFETCH(bool, relayed);
        QFETCH(QByteArray, message);
        QFETCH(int, shape);
        QVERIFY(engineOver(transport));
        const Shape reshape = shapes().at(shape).second;
        const bool foldedName = reshape == &withFoldedName;
        if (message == "200 OK")
            anAnswerConfirmsTheCall(reshape, !relayed);
        else if (relayed && foldedName)
            aMangledRequestIsRefused(message);
        else
            aRequestIsRead(message, reshape, relayed, foldedName);
    }

    // A registrar of the test's own that ends every line of its answers with a bare LF: the
    // line registers over UDP, TCP and TLS, and over the streams the registrar's next
    // request, written so too, is answered 200.
    void aRegistrarWritingBareLfRegisters_data()
    {
        QTest::addColumn<QString>("transport");
        for (const char *transport : {"udp", "tcp", "tls"})
            QTest::newRow(transport) << QString::fromLatin1(transport);
    }

    void aRegistrarWritingBareLfRegisters()
    {
        QFETCH(QString, transport);
        disposeEngine();
        _transport.clear();
        const bool tls = transport == QLatin1String("tls");
        std::unique_ptr<DatagramRegistrar> datagrams;
        std::unique_ptr<TricklingRegistrar> stream;
        quint16 port = 0;
        if (transport == QLatin1String("udp")) {
            datagrams = std::make_unique<DatagramRegistrar>(true);
            port = datagrams->port();
        } else {
            stream = std::make_unique<TricklingRegistrar>(tls);
            stream->writeBareLf();
            port = stream->port();
        }
        QVERIFY(registerEngine(initializeArguments(port, transport, tls)));
        if (stream) {
            stream->send(stream->options(400, "bare-lf").replace("\r\n", "\n"));
            QTRY_VERIFY_WITH_TIMEOUT(stream->answers().contains("200 bare-lf"), answerWaitMs);
        }
        nothingRefused(0);
        disposeEngine();
    }
};

TAMSEL_TEST(FrontDoorLegalShapesTest)
#include "front_door_legal_shapes_test.moc"

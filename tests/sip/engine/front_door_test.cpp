#include "raw_sip_request.h"

#include "support/kamailio_server.h"
#include "support/registered_engine_fixture.h"
#include "support/sipp_peer.h"
#include "support/test_registry.h"

#include <QElapsedTimer>
#include <QFile>
#include <QNetworkDatagram>
#include <QSet>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>

#include <algorithm>

namespace {
constexpr int eventWaitMs = 15000;
constexpr int sippWaitMs = 20000;
constexpr int answerWaitMs = 5000;

QString scenario(const QString &name)
{
    return QStringLiteral(TAMSEL_SIPP_SCENARIOS "/") + name;
}

// A request from `socket`, with a Via that takes its answers back there. `uriExtra` goes at the
// end of the Request-URI, `fromName` is the From header's display name.
QByteArray request(const QByteArray &method, const QByteArray &uri, const QUdpSocket &socket,
                   const QByteArray &uriExtra = {}, const QByteArray &fromName = {})
{
    static int serial = 0;
    const QByteArray tag = QByteArray::number(++serial);
    const QByteArray local = socket.localAddress().toString().toLatin1() + ':'
            + QByteArray::number(socket.localPort());
    const QByteArray body = method == "MESSAGE" ? QByteArray("hello") : QByteArray();
    QByteArray text = method + ' ' + uri + uriExtra + " SIP/2.0\r\nVia: SIP/2.0/UDP " + local
            + ";rport;branch=z9hG4bK-door-" + tag + "\r\nFrom: \"" + fromName + "\" <sip:bob@"
            + local + ">;tag=door" + tag + "\r\nTo: <sip:alice@127.0.0.1>\r\nCall-ID: door-" + tag
            + "@test\r\nCSeq: 1 " + method + "\r\nContact: <sip:bob@" + local
            + ">\r\nMax-Forwards: 70\r\n";
    if (method == "SUBSCRIBE" || method == "NOTIFY" || method == "PUBLISH")
        text += "Event: presence\r\n";
    if (method == "NOTIFY")
        text += "Subscription-State: active\r\n";
    if (method == "REFER")
        text += "Refer-To: <sip:bob@127.0.0.1>\r\n";
    if (!body.isEmpty())
        text += "Content-Type: text/plain\r\n";
    return text + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// The status of the first final answer the socket receives within the time, 0 for none.
int finalAnswer(QUdpSocket &socket, int timeoutMs)
{
    int status = 0;
    QTest::qWaitFor(
            [&] {
                while (socket.hasPendingDatagrams()) {
                    const QByteArray datagram = socket.receiveDatagram().data();
                    const int code =
                            datagram.startsWith("SIP/2.0 ") ? datagram.mid(8, 3).toInt() : 0;
                    if (code >= 200)
                        status = code;
                }
                return status != 0;
            },
            timeoutMs);
    return status;
}

// The methods of an Allow line.
QSet<QByteArray> methodsOf(const QByteArray &allowLine)
{
    QSet<QByteArray> methods;
    for (const QByteArray &method : allowLine.mid(allowLine.indexOf(':') + 1).split(','))
        methods.insert(method.trimmed());
    return methods;
}

// What the phone takes: every method but those the gate answers 405.
QSet<QByteArray> takenMethods()
{
    return {"INVITE", "ACK",    "CANCEL", "OPTIONS", "BYE",
            "PRACK",  "NOTIFY", "INFO",   "UPDATE",  "REFER"};
}

qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    return statm.readAll().split(' ').value(1).toLongLong() * 4096;
}
} // namespace

// The door in front of the SIP stack: only the registrar's packets reach its parser, within
// bounds, and the requests the phone has no use for are refused before the stack acts on them.
// The engine is registered at kamailio as alice; raw sockets send straight to its contact from
// another host (127.0.0.2) and from the registrar's address (127.0.0.1), and through kamailio.
class FrontDoorTest : public QObject, RegisteredEngineFixture
{
    Q_OBJECT

private:
    // An engine registered as alice over the transport; the port of its contact, or 0 (the
    // test has failed).
    quint16 startEngine(const QString &transport) { return registerEngineOver(transport); }

    static bool bind(QUdpSocket &socket, const char *address)
    {
        return socket.bind(QHostAddress(QString::fromLatin1(address)), 0);
    }

    QStringList logLines(const QString &part, qsizetype from) const
    {
        return _events->logLines(part, from);
    }

    // The engine answers, is still registered, showed no call, and a normal call through the
    // registrar rings; the longest time its event loop was blocked until then, in ms.
    qint64 stillRingsForTheRegistrar(qsizetype eventsBefore)
    {
        QElapsedTimer clock;
        clock.start();
        qint64 last = 0;
        qint64 longestGap = 0;
        QTimer ticker;
        ticker.setInterval(5);
        connect(&ticker, &QTimer::timeout, &ticker, [&] {
            longestGap = std::max(longestGap, clock.elapsed() - last);
            last = clock.elapsed();
        });
        ticker.start();
        const auto failed = [&](const char *what) {
            QTest::qFail(what, __FILE__, __LINE__);
            return qint64(-1);
        };
        if (invokeEngine(*_engine, "hasActiveCall") != QVariant(false))
            return failed("the engine has a call");
        if (_events->waitForType("incomingCall", 0, eventsBefore))
            return failed("a call rang before the normal one");
        if (_events->waitForRegistration({"FAILED", "UNREGISTERED"}, 0, QString(), eventsBefore))
            return failed(qPrintable("the registration ended:\n" + _events->dump()));
        SippPeer normal(scenario("call_in_declined.xml"));
        if (!normal.startClient("127.0.0.1", _server->sipPort(), "alice"))
            return failed(qPrintable(normal.problem()));
        if (!_events->waitForType("incomingCall", eventWaitMs, eventsBefore))
            return failed(qPrintable(_events->dump() + "\n" + normal.report()));
        const qint64 gap = std::max(longestGap, clock.elapsed() - last);
        invokeEngine(*_engine, "hangup");
        if (!normal.waitForFinished(sippWaitMs) || normal.exitCode() != 0)
            return failed(qPrintable(normal.report()));
        return gap;
    }

private Q_SLOTS:
    void initTestCase() { startRegistrar(); }
    void cleanup() { disposeEngine(); }
    void cleanupTestCase() { stopRegistrar(); }

    // A SIP MESSAGE (which the stack would file in its switched-off chat storage, and crash):
    // from another host straight to the contact it is dropped unread; relayed by the
    // registrar it is refused with 405. The engine lives on, still registered, and rings.
    void messageNeverReachesTheStack_data()
    {
        QTest::addColumn<QString>("transport");
        QTest::addColumn<bool>("throughRegistrar");
        QTest::newRow("udp, straight from another host") << "udp" << false;
        QTest::newRow("udp, relayed by the registrar") << "udp" << true;
        QTest::newRow("tcp, relayed by the registrar") << "tcp" << true;
    }

    void messageNeverReachesTheStack()
    {
        QFETCH(QString, transport);
        QFETCH(bool, throughRegistrar);
        const quint16 contact = startEngine(transport);
        if (contact == 0)
            return;
        const qsizetype before = _events->size();
        QUdpSocket sender;
        QVERIFY(bind(sender, throughRegistrar ? "127.0.0.1" : "127.0.0.2"));
        const quint16 to = throughRegistrar ? _server->sipPort() : contact;
        const QByteArray uri = throughRegistrar
                ? QByteArray("sip:alice@127.0.0.1")
                : "sip:alice@127.0.0.1:" + QByteArray::number(contact);
        sender.writeDatagram(request("MESSAGE", uri, sender), QHostAddress::LocalHost, to);
        if (throughRegistrar) {
            QCOMPARE(finalAnswer(sender, answerWaitMs), 405);
            QVERIFY2(QTest::qWaitFor(
                             [&] { return !logLines("incoming \"MESSAGE\"", before).isEmpty(); },
                             eventWaitMs),
                     qPrintable(_events->dump()));
            QCOMPARE(logLines("incoming \"MESSAGE\"", before).size(), 1);
        } else {
            QVERIFY2(QTest::qWaitFor([&] { return !logLines("front door:", before).isEmpty(); },
                                     eventWaitMs),
                     qPrintable(_events->dump()));
            QCOMPARE(finalAnswer(sender, 0), 0);
        }
        QVERIFY(stillRingsForTheRegistrar(before) >= 0);
    }

    // Datagrams that would keep the stack's parser busy for seconds and eat gigabytes: a long
    // Request-URI parameter, and a display name the stack cannot hold in a datagram too large
    // to be a request. None is parsed: from another host they are dropped unread with one log
    // line; from the registrar's own address each drop is logged, and a request the bounds
    // refuse is answered 414 from its raw lines, so that the registrar stops resending it. The
    // event loop is never blocked for a second, a normal call rings, and the process grows by
    // less than 20 MB.
    void hostileDatagramsAreDroppedUnread_data()
    {
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<int>("parameter");
        QTest::addColumn<int>("displayName");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("answer");
        for (const char *source : {"127.0.0.2", "127.0.0.1"}) {
            const bool registrar = QByteArray(source) == "127.0.0.1";
            const QString reason = registrar ? "a Request-URI over 256" : "not sent by the server";
            for (const int length : {250, 1000, 4000})
                QTest::addRow("%s, parameter of %d", source, length)
                        << QByteArray(source) << length << 0 << reason << (registrar ? 3 : 1)
                        << (registrar ? 414 : 0);
        }
        QTest::newRow("127.0.0.1, display name of 65000")
                << QByteArray("127.0.0.1") << 0 << 65000 << "larger than 32768 bytes" << 3 << 0;
    }

    void hostileDatagramsAreDroppedUnread()
    {
        QFETCH(QByteArray, source);
        QFETCH(int, parameter);
        QFETCH(int, displayName);
        QFETCH(QString, reason);
        QFETCH(int, lines);
        QFETCH(int, answer);
        const quint16 contact = startEngine("udp");
        if (contact == 0)
            return;
        const qsizetype before = _events->size();
        const qint64 residentBefore = residentBytes();
        QUdpSocket sender;
        QVERIFY(bind(sender, source.constData()));
        const QByteArray uri = "sip:alice@127.0.0.1:" + QByteArray::number(contact);
        for (int i = 0; i < 3; ++i) {
            const QByteArray datagram = displayName > 0
                    ? request("INVITE", uri, sender, {}, QByteArray(displayName, 'A'))
                    : request("OPTIONS", uri, sender, ";p=" + QByteArray(parameter, 'a'));
            QCOMPARE(sender.writeDatagram(datagram, QHostAddress::LocalHost, contact),
                     qint64(datagram.size()));
        }
        const qint64 longestGap = stillRingsForTheRegistrar(before);
        QVERIFY(longestGap >= 0);
        QVERIFY2(longestGap < 1000, qPrintable(QString::number(longestGap)));
        QCOMPARE(finalAnswer(sender, answer ? answerWaitMs : 0), answer);
        QVERIFY2(QTest::qWaitFor([&] { return logLines("front door:", before).size() >= lines; },
                                 answerWaitMs),
                 qPrintable(logLines("front door:", before).join('\n')));
        const QStringList logged = logLines("front door:", before);
        QCOMPARE(logged.size(), lines);
        for (const QString &line : logged)
            QVERIFY2(line.contains(reason), qPrintable(line));
        const qint64 grown = residentBytes() - residentBefore;
        QVERIFY2(grown < 20 * 1024 * 1024, qPrintable(QString::number(grown)));
    }

    // What each request outside a dialog gets from the phone: from the registrar's address the
    // stack answers OPTIONS, the gate refuses the rest; from another host nothing is answered.
    void eachMethodOutsideADialogGetsItsAnswer_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<int>("status");
        const QList<std::pair<const char *, int>> fromRegistrar = {
                {"OPTIONS", 200}, {"MESSAGE", 405},  {"SUBSCRIBE", 405}, {"PUBLISH", 405},
                {"REFER", 603},   {"REGISTER", 405}, {"NOTIFY", 481},    {"INFO", 481},
                {"UPDATE", 481},  {"PRACK", 481},    {"FOOBAR", 501}};
        for (const auto &[method, status] : fromRegistrar)
            QTest::addRow("%s from the registrar", method)
                    << QByteArray(method) << QByteArray("127.0.0.1") << status;
        for (const char *method : {"OPTIONS", "NOTIFY", "SUBSCRIBE"})
            QTest::addRow("%s from another host", method)
                    << QByteArray(method) << QByteArray("127.0.0.2") << 0;
    }

    void eachMethodOutsideADialogGetsItsAnswer()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, source);
        QFETCH(int, status);
        const quint16 contact = startEngine("udp");
        if (contact == 0)
            return;
        const qsizetype before = _events->size();
        QUdpSocket sender;
        QVERIFY(bind(sender, source.constData()));
        const QByteArray uri = "sip:alice@127.0.0.1:" + QByteArray::number(contact);
        sender.writeDatagram(request(method, uri, sender), QHostAddress::LocalHost, contact);
        if (status != 0) {
            const QByteArray answer = RawSipRequest::finalAnswer(sender, answerWaitMs);
            QCOMPARE(RawSipRequest::statusOf(answer), status);
            // The gate's 405 and the door's answer to a ping list what the phone takes.
            if (status == 200 || status == 405) {
                const QByteArrayList allow = RawSipRequest::headerLines(answer, "Allow");
                QCOMPARE(allow.size(), 1);
                QCOMPARE(methodsOf(allow.first()), takenMethods());
            }
        } else {
            QVERIFY2(QTest::qWaitFor([&] { return !logLines("front door:", before).isEmpty(); },
                                     eventWaitMs),
                     qPrintable(_events->dump()));
            QCOMPARE(finalAnswer(sender, 0), 0);
        }
        QVERIFY(stillRingsForTheRegistrar(before) >= 0);
    }

    // Over TCP and TLS the engine listens nowhere: nothing can connect to it, not even from
    // the registrar's address, and the registrar's calls come over the engine's own
    // connection.
    void streamLinesListenNowhere_data()
    {
        QTest::addColumn<QString>("transport");
        QTest::newRow("tcp") << "tcp";
        QTest::newRow("tls") << "tls";
    }

    void streamLinesListenNowhere()
    {
        QFETCH(QString, transport);
        const quint16 contact = startEngine(transport);
        if (contact == 0)
            return;
        QVERIFY(!engineListensOnTcp());
        QTcpSocket stranger;
        stranger.connectToHost(QHostAddress::LocalHost, contact);
        QVERIFY(!stranger.waitForConnected(answerWaitMs));
        QCOMPARE(stranger.error(), QAbstractSocket::ConnectionRefusedError);
        QVERIFY(stillRingsForTheRegistrar(_events->size()) >= 0);
    }
};

TAMSEL_TEST(FrontDoorTest)
#include "front_door_test.moc"

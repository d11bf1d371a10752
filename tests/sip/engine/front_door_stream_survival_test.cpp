#include "engine_test_arguments.h"
#include "engine_test_helpers.h"
#include "raw_sip_request.h"

#include "support/registered_engine_fixture.h"
#include "support/test_registry.h"

#include <QElapsedTimer>
#include <QTest>
#include <QUdpSocket>

namespace {
constexpr int eventWaitMs = 15000;
constexpr int answerWaitMs = 5000;
// The expiry the line asks for: kamailio grants it, and the line refreshes at 90 % of it.
constexpr int askedExpirySeconds = 4;

using RawSipRequest::finalAnswer;
using RawSipRequest::headerLines;
using RawSipRequest::statusOf;

// The URI a header line holds between its angle brackets.
QByteArray uriOf(const QByteArray &line)
{
    const qsizetype open = line.indexOf('<');
    return line.mid(open + 1, line.indexOf('>', open) - open - 1);
}

// A request in the dialog `invite` made and `ok` confirmed, as the caller sends it: to the
// callee's contact, through the route kamailio recorded (in the caller's order).
QByteArray inDialog(const QByteArray &method, int cseq, const QByteArray &invite,
                    const QByteArray &ok)
{
    QByteArray request = method + ' ' + uriOf(headerLines(ok, "Contact").value(0)) + " SIP/2.0\r\n";
    QByteArray via = headerLines(invite, "Via").value(0);
    if (method != "ACK")
        via.replace("branch=z9hG4bK-", "branch=z9hG4bK-" + method.toLower() + '-');
    request += via + "\r\n";
    const QByteArrayList recorded = headerLines(ok, "Record-Route");
    for (qsizetype i = recorded.size() - 1; i >= 0; --i)
        request +=
                "Route: " + recorded.at(i).mid(recorded.at(i).indexOf(':') + 1).trimmed() + "\r\n";
    request += headerLines(invite, "From").value(0) + "\r\n" + headerLines(ok, "To").value(0)
            + "\r\n" + headerLines(invite, "Call-ID").value(0)
            + "\r\nCSeq: " + QByteArray::number(cseq) + ' ' + method + "\r\nMax-Forwards: 70\r\n";
    return request + "Content-Length: 0\r\n\r\n";
}
} // namespace

// A TCP or TLS line reads on past a message with a refused byte in its header section: an
// OPTIONS with a NUL in a header, relayed by kamailio from another host, is framed, refused as
// one message and answered 400 (kamailio relays the answer back), again and again, while the
// registration is refreshed and kept, a call relayed the same way rings, is answered, and the
// caller's BYE ends it. With TAMSEL_STREAM_SOAK_SECONDS set (by hand: 120), the same rounds go
// on for that long.
class FrontDoorStreamSurvivalTest : public QObject, private RegisteredEngineFixture
{
    Q_OBJECT

private:
    QUdpSocket _far;
    int _probes = 0;

    // A relayed OPTIONS with a NUL in a header: its answer is 400, through kamailio.
    void probe()
    {
        const QByteArray options =
                RawSipRequest::request("OPTIONS", "sip:alice@127.0.0.1", _far, "alice",
                                       QByteArray("X-Note: a\0b\r\n", 13));
        _far.writeDatagram(options, QHostAddress::LocalHost, _server->sipPort());
        const QByteArray answer = finalAnswer(_far, answerWaitMs, options);
        QVERIFY2(statusOf(answer) == 400,
                 qPrintable(QString::number(_probes) + " probes answered; then: "
                            + QString::fromLatin1(answer) + '\n' + _events->dump()));
        ++_probes;
    }

    // The line refreshed its registration at kamailio.
    void refreshed()
    {
        const qsizetype seen = _server->registersOf(QStringLiteral("alice")).size();
        QVERIFY2(
                QTest::qWaitFor(
                        [&] { return _server->registersOf(QStringLiteral("alice")).size() > seen; },
                        eventWaitMs),
                qPrintable(_events->dump()));
    }

    // A call from the far end through kamailio rings, is answered and the caller's BYE ends it,
    // each step after a probe.
    void aCallRingsAndEnds()
    {
        const qsizetype before = _events->size();
        const QByteArray invite = RawSipRequest::request("INVITE", "sip:alice@127.0.0.1", _far,
                                                         "alice", {}, RawSipRequest::offer());
        _far.writeDatagram(invite, QHostAddress::LocalHost, _server->sipPort());
        QVERIFY2(_events->waitForType("incomingCall", eventWaitMs, before),
                 qPrintable(_events->dump()));
        probe();
        if (QTest::currentTestFailed())
            return;
        invokeEngine(*_engine, "answer");
        const QByteArray ok = finalAnswer(_far, answerWaitMs, invite);
        QVERIFY2(statusOf(ok) == 200, ok.constData());
        _far.writeDatagram(inDialog("ACK", 1, invite, ok), QHostAddress::LocalHost,
                           _server->sipPort());
        QVERIFY2(_events->waitForCallState({"CONFIRMED"}, eventWaitMs, before),
                 qPrintable(_events->dump()));
        probe();
        if (QTest::currentTestFailed())
            return;
        const qsizetype beforeBye = _events->size();
        const QByteArray bye = inDialog("BYE", 2, invite, ok);
        _far.writeDatagram(bye, QHostAddress::LocalHost, _server->sipPort());
        QVERIFY2(statusOf(finalAnswer(_far, answerWaitMs, bye)) == 200,
                 qPrintable(_events->dump()));
        QVERIFY2(_events->waitForCallState({"ENDED"}, eventWaitMs, beforeBye),
                 qPrintable(_events->dump()));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // kamailio grants the short expiry the line asks for.
        _server =
                std::make_unique<KamailioServer>(QList<KamailioServer::User>{{"alice", "alicepw"}});
        _server->setExpiryBounds(0, 0);
        QVERIFY2(_server->start(), qPrintable(_server->problem()));
        QVERIFY(_far.bind(QHostAddress("127.0.0.2"), 0));
    }
    void cleanup() { disposeEngine(); }
    void cleanupTestCase() { stopRegistrar(); }

    void aLineReadsOnPastARefusedByte_data()
    {
        QTest::addColumn<QString>("transport");
        QTest::newRow("tcp") << QStringLiteral("tcp");
        QTest::newRow("tls") << QStringLiteral("tls");
    }

    void aLineReadsOnPastARefusedByte()
    {
        QFETCH(QString, transport);
        const AskedExpiry expiry(askedExpirySeconds);
        QVERIFY(registerEngineOver(transport) != 0);
        const qsizetype registered = _events->size();
        const qint64 soakMs = qEnvironmentVariableIntValue("TAMSEL_STREAM_SOAK_SECONDS") * 1000;
        QElapsedTimer soak;
        soak.start();
        _probes = 0;
        int calls = 0;
        const QList<void (FrontDoorStreamSurvivalTest::*)()> round = {
                &FrontDoorStreamSurvivalTest::probe,
                &FrontDoorStreamSurvivalTest::refreshed,
                &FrontDoorStreamSurvivalTest::probe,
                &FrontDoorStreamSurvivalTest::aCallRingsAndEnds,
                &FrontDoorStreamSurvivalTest::probe,
                &FrontDoorStreamSurvivalTest::refreshed,
        };
        do {
            for (const auto step : round) {
                (this->*step)();
                if (QTest::currentTestFailed())
                    return;
            }
            ++calls;
        } while (soak.elapsed() < soakMs);
        // Each was refused by the front door, on the line.
        const QString refused = QStringLiteral(" over ") + transport.toUpper()
                + QStringLiteral(" dropped unparsed: a control character in its headers; "
                                 "answered 400");
        QVERIFY2(
                QTest::qWaitFor(
                        [&] { return _events->logLines(refused, registered).size() == _probes; },
                        answerWaitMs),
                qPrintable(_events->logLines(QStringLiteral("front door"), registered).join('\n')));
        QVERIFY2(!_events->waitForRegistration({"FAILED", "UNREGISTERED", "REGISTERING"}, 0,
                                               QString(), registered),
                 qPrintable(_events->dump()));
        qInfo("%d refused OPTIONS answered, %d calls, over %lld s", _probes, calls,
              soak.elapsed() / 1000);
    }
};

TAMSEL_TEST(FrontDoorStreamSurvivalTest)
#include "front_door_stream_survival_test.moc"

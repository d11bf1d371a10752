#include "engine_test_helpers.h"
#include "raw_sip_request.h"
#include "trickling_registrar.h"

#include "support/registered_engine_fixture.h"
#include "support/test_registry.h"

#include <QTest>
#include <QUdpSocket>

#include <memory>

namespace {
constexpr int eventWaitMs = 15000;
constexpr int answerWaitMs = 5000;

using RawSipRequest::statusOf;

// The far end of a call at the registrar's address: over UDP a socket of the test's own on
// 127.0.0.1 that sends straight to the engine's contact, over TCP the test's own registrar,
// which sends over the engine's connection to it. It keeps everything the engine sends it.
class FarEnd
{
public:
    virtual ~FarEnd() = default;
    virtual void send(const QByteArray &message) = 0;
    virtual QByteArrayList received() = 0;
    // The sent-by of its Via.
    virtual QByteArray via() const = 0;
    // Where its requests go: the engine's contact.
    virtual QByteArray engineUri() const = 0;

    // The answers with this status to the request of this CSeq ("2 BYE") received so far.
    QByteArrayList answers(int status, const QByteArray &cseq)
    {
        QByteArrayList found;
        for (const QByteArray &message : received()) {
            if (statusOf(message) == status && message.contains("\r\nCSeq: " + cseq + "\r\n"))
                found.append(message);
        }
        return found;
    }

    // Waits until `count` such answers came; the last of them, or empty.
    QByteArray waitForAnswers(int status, const QByteArray &cseq, qsizetype count = 1)
    {
        QByteArrayList found;
        (void)QTest::qWaitFor(
                [&] {
                    found = answers(status, cseq);
                    return found.size() >= count;
                },
                answerWaitMs);
        return found.size() >= count ? found.last() : QByteArray();
    }
};

class UdpFarEnd : public FarEnd
{
public:
    explicit UdpFarEnd(quint16 engineContact) : _contact(engineContact)
    {
        _socket.bind(QHostAddress::LocalHost, 0);
    }
    void send(const QByteArray &message) override
    {
        _socket.writeDatagram(message, QHostAddress::LocalHost, _contact);
    }
    QByteArrayList received() override
    {
        while (_socket.hasPendingDatagrams())
            _received.append(_socket.receiveDatagram().data());
        return _received;
    }
    QByteArray via() const override
    {
        return "SIP/2.0/UDP 127.0.0.1:" + QByteArray::number(_socket.localPort());
    }
    QByteArray engineUri() const override
    {
        return "sip:alice@127.0.0.1:" + QByteArray::number(_contact);
    }

private:
    QUdpSocket _socket;
    quint16 _contact;
    QByteArrayList _received;
};

class StreamFarEnd : public FarEnd
{
public:
    explicit StreamFarEnd(TricklingRegistrar &registrar) : _registrar(registrar) { }
    void send(const QByteArray &message) override { _registrar.send(message); }
    QByteArrayList received() override { return _registrar.messages(); }
    QByteArray via() const override
    {
        return "SIP/2.0/" + _registrar.transport()
                + " 127.0.0.1:" + QByteArray::number(_registrar.port());
    }
    QByteArray engineUri() const override { return "sip:alice@" + _registrar.contact(); }

private:
    TricklingRegistrar &_registrar;
};

// One call's identity as the far end writes it.
struct Dialog
{
    QByteArray callId;
    QByteArray fromTag;
    QByteArray toTag;
};

QByteArray request(FarEnd &far, const Dialog &dialog, const QByteArray &method, int cseq,
                   const QByteArray &branch, const QByteArray &extra = {},
                   const QByteArray &body = {})
{
    return method + ' ' + far.engineUri() + " SIP/2.0\r\nVia: " + far.via()
            + ";rport;branch=" + branch + "\r\nFrom: <sip:caller@127.0.0.1>;tag=" + dialog.fromTag
            + "\r\nTo: <sip:alice@127.0.0.1>"
            + (dialog.toTag.isEmpty() ? QByteArray() : ";tag=" + dialog.toTag)
            + "\r\nCall-ID: " + dialog.callId + "\r\nCSeq: " + QByteArray::number(cseq) + ' '
            + method + "\r\nContact: <sip:caller@127.0.0.1>\r\nMax-Forwards: 70\r\n" + extra
            + (body.isEmpty() ? QByteArray() : "Content-Type: application/sdp\r\n")
            + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

QByteArray toTagOf(const QByteArray &answer)
{
    const QByteArray to = RawSipRequest::headerLines(answer, "To").value(0);
    const qsizetype tag = to.indexOf(";tag=");
    return tag < 0 ? QByteArray() : to.mid(tag + 5).split(';').first();
}

// What no writing of SIP allows in a header section, each as a header of the request.
const QList<std::pair<const char *, QByteArray>> &refusedShapes()
{
    static const QList<std::pair<const char *, QByteArray>> all = {
            {"a NUL", QByteArray("X-Note: a\0b\r\n", 13)},
            {"a line without a colon", "X-Note a\r\n"},
            {"a lone CR", "X-Note: a\rb\r\n"},
            {"a lone LF inside a value", "X-Note: a\nb\r\n"},
            {"a control byte",
             "X-Note: a\x1b"
             "b\r\n"},
    };
    return all;
}
} // namespace

// A request the front door refuses changes nothing: its 400 is sent on its own, outside any
// transaction of the stack's, with a To tag of its own when the request has none. A BYE of
// each refused shape in a live call, and a CANCEL of each while the call rings, from the
// registrar's address over UDP and over the engine's TCP connection to its registrar, is
// answered 400 and the call goes on; then the clean BYE ends the call (200), and the clean
// CANCEL gets its 200 and the INVITE its 487.
class FrontDoorRefusalsTest : public QObject, private RegisteredEngineFixture
{
    Q_OBJECT

private:
    std::unique_ptr<TricklingRegistrar> _streamRegistrar;
    std::unique_ptr<FarEnd> _far;

    // The engine registered over the transport, and the far end that reaches it.
    bool engineOver(const QString &transport)
    {
        if (transport == QLatin1String("udp")) {
            const quint16 contact = registerEngineOver(transport);
            _far = std::make_unique<UdpFarEnd>(contact);
            return contact != 0;
        }
        _streamRegistrar = std::make_unique<TricklingRegistrar>(false);
        if (!registerEngine(initializeArguments(_streamRegistrar->port(), transport, false)))
            return false;
        _far = std::make_unique<StreamFarEnd>(*_streamRegistrar);
        return true;
    }

private Q_SLOTS:
    void initTestCase() { startRegistrar(); }
    void cleanup()
    {
        disposeEngine();
        _far.reset();
        _streamRegistrar.reset();
    }
    void cleanupTestCase() { stopRegistrar(); }

    void aRefusedRequestChangesNothing_data()
    {
        QTest::addColumn<QString>("transport");
        QTest::addColumn<bool>("live");
        for (const char *transport : {"udp", "tcp"}) {
            QTest::addRow("%s, BYE in a live call", transport)
                    << QString::fromLatin1(transport) << true;
            QTest::addRow("%s, CANCEL while ringing", transport)
                    << QString::fromLatin1(transport) << false;
        }
    }

    void aRefusedRequestChangesNothing()
    {
        QFETCH(QString, transport);
        QFETCH(bool, live);
        QVERIFY(engineOver(transport));
        FarEnd &far = *_far;
        const qsizetype before = _events->size();
        Dialog dialog{"refusals-" + transport.toLatin1() + (live ? "-bye" : "-cancel"), "far", {}};
        const QByteArray inviteBranch = "z9hG4bK-invite";
        far.send(request(far, dialog, "INVITE", 1, inviteBranch, {}, RawSipRequest::offer()));
        QVERIFY2(_events->waitForType("incomingCall", eventWaitMs, before),
                 qPrintable(_events->dump()));
        if (live) {
            invokeEngine(*_engine, "answer");
            const QByteArray ok = far.waitForAnswers(200, "1 INVITE");
            QVERIFY2(!ok.isEmpty(), qPrintable(_events->dump()));
            dialog.toTag = toTagOf(ok);
            far.send(request(far, dialog, "ACK", 1, "z9hG4bK-ack"));
            QVERIFY2(_events->waitForCallState({"CONFIRMED"}, eventWaitMs, before),
                     qPrintable(_events->dump()));
        }

        const QByteArray method = live ? "BYE" : "CANCEL";
        // Each BYE has a CSeq of its own; a CANCEL has its INVITE's CSeq and branch.
        int cseq = live ? 2 : 1;
        qsizetype cancels = 0;
        for (const auto &[name, header] : refusedShapes()) {
            const QByteArray branch =
                    live ? "z9hG4bK-bye-" + QByteArray::number(cseq) : inviteBranch;
            far.send(request(far, dialog, method, cseq, branch, header));
            const QByteArray answer = far.waitForAnswers(
                    400, QByteArray::number(cseq) + ' ' + method, live ? 1 : ++cancels);
            QVERIFY2(!answer.isEmpty(), name);
            // The dialog's own tag, or one of the answer's own.
            QCOMPARE(toTagOf(answer).isEmpty(), false);
            if (live)
                QCOMPARE(toTagOf(answer), dialog.toTag);
            cseq += live ? 1 : 0;
        }
        // Each refusal is logged; the log line may come after its answer.
        const auto logged = [&] {
            return _events->logLines(QStringLiteral("answered 400"), before).size();
        };
        QVERIFY2(QTest::qWaitFor([&] { return logged() == refusedShapes().size(); }, answerWaitMs),
                 qPrintable(_events->logLines(QStringLiteral("front door"), before).join('\n')));
        QVERIFY2(!_events->waitForCallState({"ENDED", "FAILED"}, 0, before),
                 qPrintable(_events->dump()));

        const qsizetype beforeClean = _events->size();
        const QByteArray branch = live ? "z9hG4bK-bye-clean" : inviteBranch;
        far.send(request(far, dialog, method, cseq, branch));
        QVERIFY2(!far.waitForAnswers(200, QByteArray::number(cseq) + ' ' + method).isEmpty(),
                 qPrintable(far.received().join("\n")));
        if (!live) {
            const QByteArray terminated = far.waitForAnswers(487, "1 INVITE");
            QVERIFY2(!terminated.isEmpty(), qPrintable(far.received().join("\n")));
            dialog.toTag = toTagOf(terminated);
            far.send(request(far, dialog, "ACK", 1, inviteBranch));
        }
        QVERIFY2(_events->waitForCallState({"ENDED", "FAILED"}, eventWaitMs, beforeClean),
                 qPrintable(_events->dump()));
    }
};

TAMSEL_TEST(FrontDoorRefusalsTest)
#include "front_door_refusals_test.moc"

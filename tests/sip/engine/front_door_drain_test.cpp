// The front door's drain, counted in turns of the SIP stack's loop: a belle-sip stack whose
// listener is registered through the engine's gate and whose UDP socket is read through the
// engine's hooks (linphone_gate_hooks.cpp, linked into this program and exported, so that
// belle-sip calls them as it does in the app).

#include "sip/engine/linphone_front_door.h"
#include "sip/engine/linphone_incoming_gate.h"

#include <belle-sip/belle-sip.h>

#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

sockaddr_in address(const char *host, int port)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(port));
    inet_pton(AF_INET, host, &to.sin_addr);
    return to;
}

// A UDP socket of the test's own on `host`.
class Peer
{
public:
    explicit Peer(const char *host) : _fd(socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0))
    {
        const sockaddr_in local = address(host, 0);
        if (_fd < 0 || bind(_fd, reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0)
            qFatal("no UDP socket on %s", host);
        sockaddr_in bound{};
        socklen_t length = sizeof bound;
        getsockname(_fd, reinterpret_cast<sockaddr *>(&bound), &length);
        _port = ntohs(bound.sin_port);
    }
    ~Peer() { close(_fd); }
    Peer(const Peer &) = delete;
    Peer &operator=(const Peer &) = delete;

    bool send(const QByteArray &message, int port) const
    {
        const sockaddr_in to = address("127.0.0.1", port);
        return sendto(_fd, message.constData(), size_t(message.size()), 0,
                      reinterpret_cast<const sockaddr *>(&to), sizeof to)
                == ssize_t(message.size());
    }

    // The status lines of the answers waiting on the socket, read off it.
    QByteArrayList answers() const
    {
        QByteArrayList lines;
        char buffer[65536];
        ssize_t size = 0;
        while ((size = recv(_fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) {
            const QByteArray answer(buffer, size);
            lines.append(answer.left(answer.indexOf("\r\n")));
        }
        return lines;
    }

    int port() const { return _port; }

private:
    int _fd;
    int _port = 0;
};

// A belle-sip stack with a UDP listening point, its listener behind the gate, which answers
// every request 200.
class Stack
{
public:
    Stack() : _gate(nullptr)
    {
        belle_sip_set_log_level(BELLE_SIP_LOG_FATAL);
        _stack = belle_sip_stack_new(nullptr);
        _udp = belle_sip_stack_create_listening_point(_stack, "127.0.0.1",
                                                      BELLE_SIP_LISTENING_POINT_RANDOM_PORT, "UDP");
        _gate.createCore([this] {
            _provider = belle_sip_stack_create_provider(_stack, _udp);
            belle_sip_listener_callbacks_t callbacks{};
            callbacks.process_request_event = &Stack::onRequest;
            _listener = belle_sip_listener_create_from_callbacks(&callbacks, this);
            belle_sip_provider_add_sip_listener(_provider, _listener);
            return std::shared_ptr<linphone::Core>();
        });
        _gate.resolveServers({QStringLiteral("127.0.0.1")});
        _gate.setSipPort(port());
    }
    ~Stack()
    {
        belle_sip_provider_remove_sip_listener(_provider, _listener);
        belle_sip_object_unref(_listener);
        belle_sip_object_unref(_provider);
        belle_sip_object_unref(_stack);
    }
    Stack(const Stack &) = delete;
    Stack &operator=(const Stack &) = delete;

    bool gated() const { return _gate.installed(); }
    int port() const { return belle_sip_listening_point_get_port(_udp); }

    // One turn of the stack's loop, over what has come in.
    void turn() { belle_sip_stack_sleep(_stack, 0); }

private:
    static void onRequest(void *context, const belle_sip_request_event_t *event)
    {
        auto &stack = *static_cast<Stack *>(context);
        belle_sip_request_t *request = belle_sip_request_event_get_request(event);
        belle_sip_server_transaction_t *transaction =
                belle_sip_provider_create_server_transaction(stack._provider, request);
        belle_sip_server_transaction_send_response(
                transaction, belle_sip_response_create_from_request(request, 200));
    }

    LinphoneIncomingGate _gate;
    belle_sip_stack_t *_stack = nullptr;
    belle_sip_listening_point_t *_udp = nullptr;
    belle_sip_provider_t *_provider = nullptr;
    belle_sip_listener_t *_listener = nullptr;
};

// A request of `method` from `peer` at 127.0.0.1 with a Call-ID of its own, with `extra` among
// its headers.
QByteArray request(const QByteArray &method, const Peer &peer, int serial,
                   const QByteArray &extra = {})
{
    const QByteArray id = "drain-" + QByteArray::number(serial);
    return method + " sip:alice@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:"
            + QByteArray::number(peer.port()) + ";rport;branch=z9hG4bK-" + id
            + "\r\nFrom: <sip:registrar@127.0.0.1>;tag=" + id
            + "\r\nTo: <sip:alice@127.0.0.1>\r\nCall-ID: " + id + "\r\nCSeq: 1 " + method
            + "\r\nMax-Forwards: 70\r\n" + extra + "Content-Length: 0\r\n\r\n";
}

} // namespace

// Each turn of the stack's loop reads every datagram waiting on the line's socket, up to
// LinphoneFrontDoor::datagramsPerTurn: a burst of the registrar's requests queued before the
// turn is answered whole in that one turn, whoever answers them: OPTIONS (a ping, answered 200
// by the door), INFO outside a dialog (parsed by the stack, answered 481 by the gate), an
// OPTIONS with a control character in a header (refused, answered 400 by the door). A burst
// larger than a turn's share is answered a share per turn, so that a flood does not hold the
// loop.
class FrontDoorDrainTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aTurnReadsWhatIsWaiting_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("extra");
        QTest::addColumn<int>("sent");
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<QList<int>>("perTurn"); // answers counted after each turn
        constexpr int share = LinphoneFrontDoor::datagramsPerTurn;
        const QByteArray refused("X-Note: a\x01z\r\n");
        QTest::newRow("100 pings") << QByteArray("OPTIONS") << QByteArray() << 100
                                   << QByteArray("200") << QList<int>{100, 0};
        QTest::newRow("100 for the stack") << QByteArray("INFO") << QByteArray() << 100
                                           << QByteArray("481") << QList<int>{100, 0};
        QTest::newRow("100 refused") << QByteArray("OPTIONS") << refused << 100 << QByteArray("400")
                                     << QList<int>{100, 0};
        QTest::newRow("a turn's share and 20 more, for the stack")
                << QByteArray("INFO") << QByteArray() << share + 20 << QByteArray("481")
                << QList<int>{share, 20, 0};
        QTest::newRow("a turn's share and 20 more pings")
                << QByteArray("OPTIONS") << QByteArray() << share + 20 << QByteArray("200")
                << QList<int>{share, 20, 0};
    }

    void aTurnReadsWhatIsWaiting()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, extra);
        QFETCH(int, sent);
        QFETCH(QByteArray, status);
        QFETCH(QList<int>, perTurn);
        Stack stack;
        QVERIFY2(stack.gated(), "the gate is not in front of the stack's listener");
        const Peer registrar("127.0.0.1");
        // The stack's channel to the registrar, made by a first request, as a line has one.
        QVERIFY(registrar.send(request("INFO", registrar, 0), stack.port()));
        stack.turn();
        QCOMPARE(registrar.answers().size(), 1);

        static int serial = 0;
        for (int i = 0; i < sent; ++i)
            QVERIFY(registrar.send(request(method, registrar, ++serial, extra), stack.port()));
        for (qsizetype turn = 0; turn < perTurn.size(); ++turn) {
            stack.turn();
            const QByteArrayList answers = registrar.answers();
            QCOMPARE(answers.size(), perTurn.at(turn));
            for (const QByteArray &line : answers)
                QVERIFY2(line.startsWith("SIP/2.0 " + status), line.constData());
        }
    }
};

QTEST_GUILESS_MAIN(FrontDoorDrainTest)
#include "front_door_drain_test.moc"

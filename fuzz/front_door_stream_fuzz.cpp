// The front door in front of the SIP stack's own receive path: a belle-sip stack with a UDP and
// a TCP listening point, its listener registered through the engine's gate and its reading held
// by the engine's hooks (linphone_gate_hooks.cpp, linked into this program, whose symbols come
// before belle-sip's as they do in the app), takes each input as the door sees it from the
// registrar or from another host:
//  - a UDP datagram, delivered twice (as an unanswered request is resent);
//  - a TCP stream, cut at points the input picks, or fed one byte at a time.
// The first byte of the input picks the way, the rest is the message. What must hold: nothing
// crashes or aborts (a failed parse's message, freed and read again, did); no delivery takes the
// stack's thread more than deliveryBoundMs; and the stream is still framed afterwards: a clean
// OPTIONS sent after the input (after the bytes that end the input's last message as the door
// reads it) reaches the stack's listener. A stream whose header section holds a NUL is not
// checked for framing: the stack reads its headers as text and stops at one (registrars do not
// relay it).

#include "support/fuzz_input.h"

#include "sip/engine/linphone_front_door.h"
#include "sip/engine/linphone_incoming_gate.h"
#include "utils/thread_cpu_clock.h"

#include <belle-sip/belle-sip.h>

#include <QSet>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>

namespace {

using FuzzInput::require;
using Door = LinphoneFrontDoor;

// Generous beside what a kept message takes (the door's bounds hold a parse to some 25 ms), so
// that only a shape the bounds miss trips it.
constexpr double deliveryBoundMs = 250;
// The most bytes of body the framing check sends to end an input's last message.
constexpr qint64 longestPadding = 65536;

sockaddr_in address(const char *host, int port)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(port));
    inet_pton(AF_INET, host, &to.sin_addr);
    return to;
}

int boundSocket(int type, const char *host)
{
    const int fd = socket(AF_INET, type | SOCK_NONBLOCK, 0);
    const sockaddr_in local = address(host, 0);
    if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0)
        qFatal("fuzz set-up: no socket on %s", host);
    return fd;
}

int portOf(int fd)
{
    sockaddr_in local{};
    socklen_t length = sizeof local;
    getsockname(fd, reinterpret_cast<sockaddr *>(&local), &length);
    return ntohs(local.sin_port);
}

// The stack, its listener behind the gate, and the peers that send to it.
class Stack
{
public:
    Stack() : _gate(nullptr)
    {
        belle_sip_set_log_level(BELLE_SIP_LOG_FATAL);
        _stack = belle_sip_stack_new(nullptr);
        _udp = belle_sip_stack_create_listening_point(_stack, "127.0.0.1",
                                                      BELLE_SIP_LISTENING_POINT_RANDOM_PORT, "UDP");
        _tcp = belle_sip_stack_create_listening_point(_stack, "127.0.0.1",
                                                      BELLE_SIP_LISTENING_POINT_RANDOM_PORT, "TCP");
        _gate.createCore([this] {
            _provider = belle_sip_stack_create_provider(_stack, _udp);
            belle_sip_provider_add_listening_point(_provider, _tcp);
            belle_sip_listener_callbacks_t callbacks{};
            callbacks.process_request_event = &Stack::onRequest;
            belle_sip_provider_add_sip_listener(
                    _provider, belle_sip_listener_create_from_callbacks(&callbacks, this));
            return std::shared_ptr<linphone::Core>();
        });
        if (!_gate.installed())
            qFatal("fuzz set-up: the gate is not in front of the stack's listener");
        _gate.resolveServers({QStringLiteral("127.0.0.1")});
        _gate.setSipPort(belle_sip_listening_point_get_port(_udp));
        _registrar = boundSocket(SOCK_DGRAM, "127.0.0.1");
        _otherHost = boundSocket(SOCK_DGRAM, "127.0.0.2");
    }

    int udpPort() const { return belle_sip_listening_point_get_port(_udp); }
    int tcpPort() const { return belle_sip_listening_point_get_port(_tcp); }
    int registrar() const { return _registrar; }
    int otherHost() const { return _otherHost; }

    // Runs `turns` turns of the stack's loop over what has come in; the longest turn's thread
    // CPU.
    double settle(int turns = 4)
    {
        double longest = 0;
        for (int turn = 0; turn < turns; ++turn) {
            const double start = ThreadCpuClock::nowMs();
            belle_sip_stack_sleep(_stack, 0);
            longest = std::max(longest, ThreadCpuClock::nowMs() - start);
        }
        drain(_registrar);
        drain(_otherHost);
        return longest;
    }

    // Runs the loop for `ms` milliseconds (a connection's set-up).
    void wait(int ms) { belle_sip_stack_sleep(_stack, ms); }

    // Runs the loop until the listener has seen a request of this Call-ID.
    bool sees(const QByteArray &callId)
    {
        for (int turn = 0; turn < 100 && !_seen.contains(callId); ++turn)
            belle_sip_stack_sleep(_stack, turn < 50 ? 0 : 1);
        return _seen.contains(callId);
    }

    static void drain(int fd)
    {
        char buffer[65536];
        while (recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) { }
    }

private:
    static void onRequest(void *context, const belle_sip_request_event_t *event)
    {
        auto &stack = *static_cast<Stack *>(context);
        belle_sip_request_t *request = belle_sip_request_event_get_request(event);
        if (const auto *callId =
                    belle_sip_message_get_header_by_type(request, belle_sip_header_call_id_t))
            stack._seen.insert(QByteArray(belle_sip_header_call_id_get_call_id(callId)));
        if (QByteArrayView(belle_sip_request_get_method(request)) == "ACK")
            return;
        belle_sip_server_transaction_t *transaction =
                belle_sip_provider_create_server_transaction(stack._provider, request);
        belle_sip_server_transaction_send_response(
                transaction, belle_sip_response_create_from_request(request, 200));
    }

    LinphoneIncomingGate _gate;
    belle_sip_stack_t *_stack = nullptr;
    belle_sip_listening_point_t *_udp = nullptr;
    belle_sip_listening_point_t *_tcp = nullptr;
    belle_sip_provider_t *_provider = nullptr;
    int _registrar = -1;
    int _otherHost = -1;
    QSet<QByteArray> _seen;
};

// A clean OPTIONS from `local` with a Call-ID of its own.
QByteArray canary(int serial, const QByteArray &transport, int localPort)
{
    const QByteArray id = "canary-" + QByteArray::number(serial);
    return "OPTIONS sip:alice@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/" + transport
            + " 127.0.0.1:" + QByteArray::number(localPort) + ";rport;branch=z9hG4bK-" + id
            + "\r\nFrom: <sip:registrar@127.0.0.1>;tag=" + id
            + "\r\nTo: <sip:alice@127.0.0.1>\r\nCall-ID: " + id
            + "\r\nCSeq: 1 OPTIONS\r\n"
              "Max-Forwards: 70\r\nContent-Length: 0\r\n\r\n";
}

// Whether the stack reads a message's start at the beginning of `bytes`, as belle-sip's channel
// looks for one: a status line ("SIP/2.0" and a number), or a token, a word and a SIP version
// ("%16s %*s %9s" of sscanf, so the words may lie across line breaks).
bool startsMessage(QByteArrayView bytes)
{
    const QByteArray text = bytes.first(std::min<qsizetype>(bytes.size(), 1024)).toByteArray();
    int status = 0;
    if (std::sscanf(text.constData(), "SIP/2.0 %d ", &status) == 1
        || std::sscanf(text.constData(), "HTTP/1.%*i %d ", &status) == 1)
        return true;
    char method[17] = {};
    char version[10] = {};
    if (std::sscanf(text.constData(), "%16s %*s %9s\r\n", method, version) != 2)
        return false;
    static constexpr QByteArrayView tokenCharacters = "-.!%*_+`'~";
    for (const char c : QByteArrayView(method)) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && !tokenCharacters.contains(c))
            return false;
    }
    return QByteArrayView(version) == "SIP/2.0" || QByteArrayView(version).startsWith("HTTP/1.");
}

// The bytes that end the last message of a stream as the door reads it (a header section to
// its empty line, then its Content-Length of body), so that what follows starts a message;
// none when the stack cannot frame the stream (a NUL in a header section, a body too large).
std::optional<QByteArray> ending(QByteArrayView stream)
{
    qsizetype at = 0;
    while (at < stream.size()) {
        while (at < stream.size() && (stream[at] == '\r' || stream[at] == '\n'))
            ++at;
        if (at == stream.size())
            return QByteArray();
        // Bytes that start no message as the stack reads a start are the stream's own fault;
        // the stack skips to the next start it finds, and what it glues to it is not judged here.
        if (!startsMessage(stream.sliced(at)))
            return std::nullopt;
        const qsizetype end = stream.indexOf("\r\n\r\n", at);
        const QByteArrayView section =
                stream.sliced(at, end < 0 ? stream.size() - at : end + 4 - at);
        if (section.contains('\0'))
            return std::nullopt;
        const qint64 body = Door::contentLength(section);
        if (body > longestPadding)
            return std::nullopt;
        if (end < 0)
            return "\r\n\r\n" + QByteArray(body, ' ');
        at = end + 4 + body;
        if (at > stream.size())
            return QByteArray(at - stream.size(), ' ');
    }
    return QByteArray();
}

void sendAll(int fd, QByteArrayView bytes, Stack &stack, double &longest)
{
    for (qsizetype sent = 0; sent < bytes.size();) {
        const ssize_t n = send(fd, bytes.data() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n > 0)
            sent += n;
        else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return;
        longest = std::max(longest, stack.settle(1));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Stack stack;
    static int serial = 0;
    if (size < 1)
        return 0;
    const uint8_t way = data[0];
    const QByteArray message = FuzzInput::bytes(data + 1, size - 1);
    double longest = 0;
    ++serial;
    if (way % 4 < 2) {
        // A datagram from the registrar or another host, twice, then the registrar's canary.
        const int from = way % 4 == 0 ? stack.registrar() : stack.otherHost();
        const sockaddr_in to = address("127.0.0.1", stack.udpPort());
        for (int copy = 0; copy < 2; ++copy) {
            sendto(from, message.constData(), size_t(message.size()), 0,
                   reinterpret_cast<const sockaddr *>(&to), sizeof to);
            longest = std::max(longest, stack.settle());
        }
        const QByteArray clean = canary(serial, "UDP", portOf(stack.registrar()));
        sendto(stack.registrar(), clean.constData(), size_t(clean.size()), 0,
               reinterpret_cast<const sockaddr *>(&to), sizeof to);
        require(stack.sees("canary-" + QByteArray::number(serial)),
                "the registrar's datagrams are still read after any datagram");
    } else {
        // A stream from the registrar's address, cut where the input says or byte by byte.
        const int fd = boundSocket(SOCK_STREAM, "127.0.0.1");
        const int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        const sockaddr_in to = address("127.0.0.1", stack.tcpPort());
        connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof to);
        stack.wait(4);
        const bool byteByByte = way % 4 == 3;
        uint32_t cuts = uint32_t(way) * 2654435761u;
        for (qsizetype at = 0; at < message.size();) {
            cuts = cuts * 1103515245u + 12345u;
            const qsizetype piece = byteByByte ? 1 : 1 + qsizetype((cuts >> 16) % 97);
            sendAll(fd, QByteArrayView(message).sliced(at, std::min(piece, message.size() - at)),
                    stack, longest);
            at += piece;
        }
        longest = std::max(longest, stack.settle());
        if (const std::optional<QByteArray> end = ending(message)) {
            sendAll(fd, *end, stack, longest);
            sendAll(fd, canary(serial, "TCP", portOf(fd)), stack, longest);
            require(stack.sees("canary-" + QByteArray::number(serial)),
                    "a stream is still framed after any message");
        }
        close(fd);
        stack.settle(2);
    }
    require(longest <= deliveryBoundMs, "a delivery takes the stack's thread within the bound",
            QString::number(longest, 'f', 1) + " ms");
    return 0;
}

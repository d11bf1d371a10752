// The front door in front of the SIP stack's own receive path: a belle-sip stack with a UDP and
// a TCP listening point, its listener registered through the engine's gate and its reading held
// by the engine's hooks (linphone_gate_hooks.cpp, linked into this program, whose symbols come
// before belle-sip's as they do in the app), takes each input as the door sees it from the
// registrar or from another host:
//  - a UDP datagram, delivered twice (as an unanswered request is resent);
//  - a TCP stream, cut at points the input picks, or fed one byte at a time.
// The first byte of the input picks the way, the rest is the message. What must hold: nothing
// crashes or aborts (a failed parse's message, freed and read again, did); no delivery takes the
// stack's thread more than deliveryBoundMs; a request the stack's listener gets means what it
// meant as it came, before the door unfolded it: its Call-ID, its CSeq and each of its
// extension headers (X-...) hold the values that RFC 3261's reading of the input gives (folds
// one space, values trimmed), read here on their own; and the stream is still framed
// afterwards, whatever bytes it held (a NUL among them): a clean OPTIONS sent after the input
// (after the bytes that end the input's last message as the door frames it) reaches the
// stack's listener.

#include "support/fuzz_input.h"

#include "sip/engine/linphone_front_door.h"
#include "sip/engine/linphone_incoming_gate.h"
#include "sip/engine/linphone_stream_framer.h"
#include "utils/thread_cpu_clock.h"

#include <belle-sip/belle-sip.h>

#include <QHash>
#include <QMap>
#include <QSet>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>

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

// What a request says that the check compares: its Call-ID, its CSeq, and the values of each of
// its extension headers (by lower-case name, in order).
struct Reading
{
    QByteArray callId;
    QByteArray cseq;
    QMap<QByteArray, QByteArrayList> extensions;

    bool operator==(const Reading &other) const = default;
};

QByteArray describe(const Reading &reading)
{
    QByteArray text = "Call-ID [" + reading.callId + "] CSeq [" + reading.cseq + "]";
    for (auto it = reading.extensions.constBegin(); it != reading.extensions.constEnd(); ++it)
        text += ' ' + it.key() + " [" + it.value().join("] [") + ']';
    return text;
}

QByteArray trimmedSpace(QByteArray text)
{
    text.replace('\t', ' ');
    while (text.startsWith(' '))
        text.remove(0, 1);
    while (text.endsWith(' '))
        text.chop(1);
    return text;
}

// RFC 3261's reading of a message's header section (§7.3.1), on its own: lines ended by CRLF or
// a bare LF, a line that starts with white space continuing the header before it (the fold and
// the white space around it one space), names before a colon, values trimmed. std::nullopt
// when the section has no Call-ID or CSeq to tell its request by.
std::optional<Reading> referenceReading(QByteArrayView message)
{
    qsizetype at = 0;
    while (at < message.size() && (message[at] == '\r' || message[at] == '\n'))
        ++at;
    QList<std::pair<QByteArray, QByteArray>> headers;
    bool first = true;
    while (at < message.size()) {
        qsizetype end = message.indexOf('\n', at);
        if (end < 0)
            end = message.size();
        QByteArray line = message.sliced(at, end - at).toByteArray();
        at = end + 1;
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            break;
        if (first) {
            first = false;
            continue;
        }
        if ((line.startsWith(' ') || line.startsWith('\t')) && !headers.isEmpty()) {
            QByteArray &value = headers.last().second;
            value = trimmedSpace(value) + ' ' + trimmedSpace(line);
            continue;
        }
        const qsizetype colon = line.indexOf(':');
        if (colon < 0)
            return std::nullopt;
        headers.append({trimmedSpace(line.first(colon)).toLower(), line.mid(colon + 1)});
    }
    Reading reading;
    for (auto &[name, value] : headers) {
        value = trimmedSpace(value);
        if (name == "call-id" || name == "i")
            reading.callId = value;
        else if (name == "cseq")
            reading.cseq = value;
        else if (name.startsWith("x-"))
            reading.extensions[name].append(value);
    }
    if (reading.callId.isEmpty() || reading.cseq.isEmpty())
        return std::nullopt;
    return reading;
}

// The stack's reading of a request it parsed.
Reading stackReading(belle_sip_request_t *request)
{
    Reading reading;
    auto *message = BELLE_SIP_MESSAGE(request);
    if (const auto *callId =
                belle_sip_message_get_header_by_type(message, belle_sip_header_call_id_t))
        reading.callId = belle_sip_header_call_id_get_call_id(callId);
    if (const auto *cseq = belle_sip_message_get_header_by_type(message, belle_sip_header_cseq_t))
        reading.cseq = QByteArray::number(belle_sip_header_cseq_get_seq_number(cseq)) + ' '
                + belle_sip_header_cseq_get_method(cseq);
    belle_sip_list_t *headers = belle_sip_message_get_all_headers(message);
    for (const belle_sip_list_t *it = headers; it; it = bctbx_list_next(it)) {
        auto *header = static_cast<belle_sip_header_t *>(bctbx_list_get_data(it));
        if (!BELLE_SIP_OBJECT_IS_INSTANCE_OF(header, belle_sip_header_extension_t))
            continue;
        const QByteArray name = QByteArray(belle_sip_header_get_name(header)).toLower();
        if (!name.startsWith("x-"))
            continue;
        const char *value = belle_sip_header_get_unparsed_value(header);
        reading.extensions[name].append(QByteArray(value ? value : ""));
    }
    belle_sip_list_free(headers);
    return reading;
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

    // The stack's readings of the requests its listener got since the last call, by Call-ID.
    QHash<QByteArray, Reading> takeReadings() { return std::exchange(_read, {}); }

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
        const Reading reading = stackReading(request);
        stack._seen.insert(reading.callId);
        if (!stack._read.contains(reading.callId))
            stack._read.insert(reading.callId, reading);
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
    QHash<QByteArray, Reading> _read;
};

// A clean OPTIONS from `local` with a Call-ID of its own, inside a dialog (its To has a tag), so
// that the door leaves it to the stack rather than answer it as a ping.
QByteArray canary(int serial, const QByteArray &transport, int localPort)
{
    const QByteArray id = "canary-" + QByteArray::number(serial);
    return "OPTIONS sip:alice@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/" + transport
            + " 127.0.0.1:" + QByteArray::number(localPort) + ";rport;branch=z9hG4bK-" + id
            + "\r\nFrom: <sip:registrar@127.0.0.1>;tag=" + id
            + "\r\nTo: <sip:alice@127.0.0.1>;tag=alice\r\nCall-ID: " + id
            + "\r\nCSeq: 1 OPTIONS\r\n"
              "Max-Forwards: 70\r\nContent-Length: 0\r\n\r\n";
}

// A stream as the door frames it: the bytes that end its last message (a header section to its
// empty line, then its Content-Length of body), so that what follows starts a message, and its
// header sections as the stack is given them. None when the door dropped an overlong section
// (whose body it drops as it comes) or a body is longer than the check sends.
struct Framing
{
    QByteArray ending;
    QByteArrayList sections;
};

std::optional<Framing> framing(QByteArrayView stream)
{
    LinphoneStreamFramer framer;
    // The empty line ends a section the framer holds, or is bytes of a body it counts.
    const QByteArray given = framer.take(stream) + framer.take("\r\n\r\n");
    if (framer.takeDroppedOverlong() > 0)
        return std::nullopt;
    Framing result{"\r\n\r\n", {}};
    qsizetype at = 0;
    while (at < given.size()) {
        while (at < given.size() && (given[at] == '\r' || given[at] == '\n'))
            ++at;
        if (at == given.size())
            break;
        const qsizetype end = given.indexOf("\r\n\r\n", at);
        if (end < 0)
            return std::nullopt;
        const QByteArrayView section = QByteArrayView(given).sliced(at, end + 4 - at);
        const qint64 body = Door::contentLength(section);
        if (body > longestPadding)
            return std::nullopt;
        result.sections.append(section.toByteArray());
        at = end + 4 + body;
        if (at > given.size())
            result.ending += QByteArray(at - given.size(), ' ');
    }
    return result;
}

// Each request of `messages` that the stack's listener got (as the stack read it, in
// `readings`) means what it meant as sent: the Call-ID tells them apart (one sent more than
// once is not checked).
void requireSameMeaning(const QByteArrayList &messages, const QHash<QByteArray, Reading> &readings)
{
    QHash<QByteArray, int> sent;
    QList<Reading> references;
    for (const QByteArray &message : messages) {
        if (const std::optional<Reading> reference = referenceReading(message)) {
            ++sent[reference->callId];
            references.append(*reference);
        }
    }
    for (const Reading &reference : references) {
        const auto read = readings.constFind(reference.callId);
        if (sent.value(reference.callId) != 1 || read == readings.constEnd())
            continue;
        require(*read == reference, "a kept message means what it meant before unfolding",
                QString::fromLatin1("sent " + describe(reference) + ", read " + describe(*read)));
    }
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
    // What the stack read before this input (a canary's) is not this input's.
    (void)stack.takeReadings();
    if (way % 4 < 2) {
        // A datagram from the registrar or another host, twice, then the registrar's canary.
        const int from = way % 4 == 0 ? stack.registrar() : stack.otherHost();
        const sockaddr_in to = address("127.0.0.1", stack.udpPort());
        for (int copy = 0; copy < 2; ++copy) {
            sendto(from, message.constData(), size_t(message.size()), 0,
                   reinterpret_cast<const sockaddr *>(&to), sizeof to);
            longest = std::max(longest, stack.settle());
        }
        requireSameMeaning({message}, stack.takeReadings());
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
        if (const std::optional<Framing> framed = framing(message)) {
            sendAll(fd, framed->ending, stack, longest);
            longest = std::max(longest, stack.settle());
            requireSameMeaning(framed->sections, stack.takeReadings());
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

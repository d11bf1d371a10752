#include "sip/engine/linphone_gate_hook.h"

#include "sip/engine/linphone_header_section.h"
#include "sip/engine/linphone_options_answer.h"
#include "sip/engine/linphone_request_rules.h"
#include "sip/engine/linphone_stand_in.h"
#include "sip/engine/linphone_stateless_answer.h"
#include "sip/engine/linphone_stream_framer.h"

#include <bctoolbox/crypto.h>
#include <bctoolbox/port.h>

#include <dlfcn.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

// The stack hooks of LinphoneIncomingGate: this module comes before belle-sip and bctoolbox in
// the order the loader searches for the stack's symbols, so the stack calls the functions
// defined here, which call the real ones (looked up with RTLD_NEXT).

// belle-sip's channel functions this file uses, which its public headers leave out.
extern "C" {
typedef struct belle_sip_channel belle_sip_channel_t;
const char *belle_sip_channel_get_transport_name(const belle_sip_channel_t *channel);
const struct addrinfo *belle_sip_channel_get_peer(belle_sip_channel_t *channel);
int belle_sip_channel_queue_message(belle_sip_channel_t *channel, belle_sip_message_t *message);
}

namespace {
using Hook = LinphoneIncomingGate::Hook;
using Verdict = LinphoneFrontDoor::Verdict;
using LinphoneGateHooks::gatedPorts;

// The address headers the stack stores for a call.
constexpr const char *addressHeaders[] = {"From", "To", "Contact", "Diversion"};
// The key of the stand-in the stack parses in place of a message the front door refused,
// which the gate swallows before the stack acts on it.
constexpr const char *swallowedKey = "tamsel-swallowed";
// The key of the stateless answer a swallowed stand-in carries, with the channel to send it on.
constexpr const char *answerKey = "tamsel-answer";
// The key of a stream channel's framer.
constexpr const char *framerKey = "tamsel-framer";
// The most times the stack is made to read a stream channel again in one turn, for what its
// framer had left over.
constexpr int rereadsPerTurn = 64;

// The gate whose core is being created on this thread, if any.
thread_local std::shared_ptr<Hook> forming;
// Every gate's hook (those gone are pruned as they are met).
std::vector<std::weak_ptr<Hook>> &enlisted()
{
    static std::vector<std::weak_ptr<Hook>> hooks;
    return hooks;
}

Hook &hookOf(void *context)
{
    return **static_cast<std::shared_ptr<Hook> *>(context);
}

bool inDialog(const belle_sip_request_event_t *event)
{
    if (belle_sip_request_event_get_dialog(event))
        return true;
    belle_sip_request_t *request = belle_sip_request_event_get_request(event);
    const auto *to = belle_sip_message_get_header_by_type(request, belle_sip_header_to_t);
    return to && belle_sip_header_to_get_tag(to);
}

// Where a request says it comes from: the top Via's received address, else its sent-by host.
QString viaSource(belle_sip_request_t *request)
{
    const auto *via = belle_sip_message_get_header_by_type(request, belle_sip_header_via_t);
    if (!via)
        return QString();
    if (const char *received = belle_sip_header_via_get_received(via))
        return QString::fromUtf8(received);
    return QString::fromUtf8(belle_sip_header_via_get_host(via));
}

LinphoneIncomingGate::Invite readInvite(belle_sip_request_t *request)
{
    LinphoneIncomingGate::Invite invite;
    if (const auto *via = belle_sip_message_get_header_by_type(request, belle_sip_header_via_t)) {
        invite.viaHost = QString::fromUtf8(belle_sip_header_via_get_host(via));
        invite.viaReceived = QString::fromUtf8(belle_sip_header_via_get_received(via));
    }
    if (const belle_sip_uri_t *uri = belle_sip_request_get_uri(request))
        invite.user = QString::fromUtf8(belle_sip_uri_get_user(uri));
    for (const char *name : addressHeaders) {
        const belle_sip_list_t *headers =
                belle_sip_message_get_headers(BELLE_SIP_MESSAGE(request), name);
        for (const belle_sip_list_t *item = headers; item; item = item->next) {
            char *text = belle_sip_object_to_string(item->data);
            invite.longestAddress =
                    std::max(invite.longestAddress, qsizetype(text ? std::strlen(text) : 0));
            belle_sip_free(text);
        }
    }
    return invite;
}

void refuse(Hook &hook, belle_sip_request_t *request, int status)
{
    belle_sip_server_transaction_t *transaction =
            belle_sip_provider_create_server_transaction(hook.provider, request);
    belle_sip_response_t *response = belle_sip_response_create_from_request(request, status);
    if (status == 405)
        belle_sip_message_add_header(BELLE_SIP_MESSAGE(response),
                                     BELLE_SIP_HEADER(belle_sip_header_allow_create(
                                             LinphoneRequestRules::allowedMethods().constData())));
    belle_sip_server_transaction_send_response(transaction, response);
}

// True when the gate answered the request itself.
bool refused(Hook &hook, const belle_sip_request_event_t *event)
{
    belle_sip_request_t *request = belle_sip_request_event_get_request(event);
    const QByteArray method(belle_sip_request_get_method(request));
    const bool dialog = inDialog(event);
    if (const int status = LinphoneRequestRules::methodRefusal(method, dialog)) {
        hook.gate->noteMethodRefusal(method, viaSource(request), status);
        refuse(hook, request, status);
        return true;
    }
    if (method != "INVITE" || dialog)
        return false;
    const LinphoneIncomingGate::Invite invite = readInvite(request);
    const int status = hook.gate->refusal(invite);
    if (status == 0)
        return false;
    hook.gate->noteRefusal(invite, status);
    refuse(hook, request, status);
    return true;
}

// The stateless answer to a refused message, and the channel it came over.
struct PendingAnswer
{
    belle_sip_response_t *response = nullptr;
    belle_sip_channel_t *channel = nullptr;
};

void freePendingAnswer(void *data)
{
    auto *pending = static_cast<PendingAnswer *>(data);
    belle_sip_object_unref(pending->response);
    belle_sip_object_unref(pending->channel);
    delete pending;
}

// A stand-in of the front door's: its answer, if it carries one, goes out on its channel as it
// is; the stack never sees it.
bool swallowed(belle_sip_request_t *request)
{
    if (!belle_sip_object_data_get(BELLE_SIP_OBJECT(request), swallowedKey))
        return false;
    if (const auto *pending = static_cast<const PendingAnswer *>(
                belle_sip_object_data_get(BELLE_SIP_OBJECT(request), answerKey)))
        belle_sip_channel_queue_message(pending->channel, BELLE_SIP_MESSAGE(pending->response));
    return true;
}

void gateRequest(void *context, const belle_sip_request_event_t *event)
{
    Hook &hook = hookOf(context);
    belle_sip_request_t *request = belle_sip_request_event_get_request(event);
    if (swallowed(request))
        return;
    // Nothing may be thrown back into the stack, which is C underneath.
    try {
        if (LinphoneStatelessAnswer::acksOne(request))
            return;
        if (hook.gate && hook.provider && refused(hook, event))
            return;
    } catch (...) { }
    if (hook.stack.process_request_event)
        hook.stack.process_request_event(hook.stackContext, event);
}

// The rest goes to the stack unchanged.
template<auto member, typename Event>
void forward(void *context, Event event)
{
    Hook &hook = hookOf(context);
    if (hook.stack.*member)
        (hook.stack.*member)(hook.stackContext, event);
}

void listenerDestroyed(void *context)
{
    auto *shared = static_cast<std::shared_ptr<Hook> *>(context);
    if ((*shared)->stack.listener_destroyed)
        (*shared)->stack.listener_destroyed((*shared)->stackContext);
    delete shared;
}

const belle_sip_listener_callbacks_t gatedCallbacks = {
        forward<&belle_sip_listener_callbacks_t::process_dialog_terminated,
                const belle_sip_dialog_terminated_event_t *>,
        forward<&belle_sip_listener_callbacks_t::process_io_error,
                const belle_sip_io_error_event_t *>,
        gateRequest,
        forward<&belle_sip_listener_callbacks_t::process_response_event,
                const belle_sip_response_event_t *>,
        forward<&belle_sip_listener_callbacks_t::process_timeout,
                const belle_sip_timeout_event_t *>,
        forward<&belle_sip_listener_callbacks_t::process_transaction_terminated,
                const belle_sip_transaction_terminated_event_t *>,
        forward<&belle_sip_listener_callbacks_t::process_auth_requested, belle_sip_auth_event_t *>,
        listenerDestroyed,
};

template<typename Function>
Function realFunction(const char *name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}
} // namespace

// The two belle-sip functions the stack calls to register its SIP listener. This module comes
// before belle-sip in the order the loader searches for the stack's symbols, so the stack calls
// these; they call belle-sip's own. While a gate forms a core, the stack's listener (the first
// one with a request callback) is made one that passes requests through the gate, and the
// provider it is registered with is noted for the gate's answers.
extern "C" Q_DECL_EXPORT belle_sip_listener_t *
belle_sip_listener_create_from_callbacks(const belle_sip_listener_callbacks_t *callbacks,
                                         void *context)
{
    using Create = belle_sip_listener_t *(*)(const belle_sip_listener_callbacks_t *, void *);
    static const Create create = realFunction<Create>("belle_sip_listener_create_from_callbacks");
    const std::shared_ptr<Hook> hook = forming;
    if (!hook || hook->listener || !callbacks || !callbacks->process_request_event)
        return create(callbacks, context);
    hook->stack = *callbacks;
    hook->stackContext = context;
    hook->listener = create(&gatedCallbacks, new std::shared_ptr<Hook>(hook));
    return hook->listener;
}

extern "C" Q_DECL_EXPORT void belle_sip_provider_add_sip_listener(belle_sip_provider_t *provider,
                                                                  belle_sip_listener_t *listener)
{
    using Add = void (*)(belle_sip_provider_t *, belle_sip_listener_t *);
    static const Add add = realFunction<Add>("belle_sip_provider_add_sip_listener");
    if (forming && listener && listener == forming->listener)
        forming->provider = provider;
    add(provider, listener);
}

namespace {
QHostAddress sourceAddress(const sockaddr_storage &from)
{
    return QHostAddress(reinterpret_cast<const sockaddr *>(&from));
}

// The stack's callback for one socket, and the front door in front of it.
struct GatedSource
{
    belle_sip_source_func_t stack = nullptr;
    void *stackContext = nullptr;
    int fd = -1;
    int port = -1; // the socket's local port once read
};

int localPort(int fd)
{
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    if (getsockname(fd, reinterpret_cast<sockaddr *>(&local), &length) != 0)
        return 0;
    if (local.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in *>(&local)->sin_port);
    if (local.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6 *>(&local)->sin6_port);
    return 0;
}

// A datagram the front door keeps, as the stack reads it in place of the bytes that came (see
// LinphoneFrontDoor::datagramForStack); and the gated socket the front door is draining, with
// the datagrams the stack has read off it meanwhile.
struct Rewrite
{
    int fd = -1;
    QByteArray bytes;
    bool delivered = false;
};
thread_local Rewrite rewrite;
thread_local int drainedSocket = -1;
thread_local int stackReads = 0;

// The stateless answer to a request of `message` refused with `status`, which came from
// `source`:`port`; null when it has no lines an answer can be made of, for a
// response and for an ACK (which is never answered).
belle_sip_response_t *statelessAnswer(QByteArrayView message, int status,
                                      const QHostAddress &source, quint16 port);

quint16 portOf(const sockaddr_storage &address)
{
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in *>(&address)->sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6 *>(&address)->sin6_port);
    return 0;
}

// A datagram the front door refuses: the registrar's requests are answered at once, from the
// socket itself, as no transaction of the stack's would be (the stack never sees them), and
// logged; the rest was logged by the gate.
void refuseDatagram(Hook &hook, int fd, QByteArrayView head, qsizetype size, Verdict verdict,
                    const sockaddr_storage &from, socklen_t fromLength)
{
    const QHostAddress source = sourceAddress(from);
    const int status = LinphoneFrontDoor::answerStatus(verdict);
    if (!status || !hook.gate->fromRegistrar(source))
        return;
    int answered = 0;
    if (belle_sip_response_t *answer = statelessAnswer(head, status, source, portOf(from))) {
        const QByteArray text = LinphoneStatelessAnswer::text(answer);
        belle_sip_object_unref(answer);
        if (sendto(fd, text.constData(), size_t(text.size()), MSG_DONTWAIT,
                   reinterpret_cast<const sockaddr *>(&from), fromLength)
            == ssize_t(text.size()))
            answered = status;
    }
    hook.gate->noteDroppedMessage(verdict, size, source, QStringLiteral("UDP"), answered);
}

// Judges each datagram waiting on the socket before the stack reads it, and lets the stack
// read the ones it keeps (as the door reads them) and reads the others off; on until the
// socket holds no more, or LinphoneFrontDoor::datagramsPerTurn were read this turn.
int frontDoor(void *context, unsigned int events)
{
    auto &source = *static_cast<GatedSource *>(context);
    if (!(events & BELLE_SIP_EVENT_READ))
        return source.stack(source.stackContext, events);
    if (source.port < 0)
        source.port = localPort(source.fd);
    const auto found = gatedPorts().find(source.port);
    const std::shared_ptr<Hook> hook = found == gatedPorts().end() ? nullptr : found->second.lock();
    if (!hook || !hook->gate)
        return source.stack(source.stackContext, events);
    static std::array<char, LinphoneFrontDoor::largestDatagram + 1> buffer;
    for (int turn = 0; turn < LinphoneFrontDoor::datagramsPerTurn; ++turn) {
        sockaddr_storage from{};
        socklen_t fromLength = sizeof from;
        const ssize_t size = recvfrom(source.fd, buffer.data(), buffer.size(),
                                      MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT,
                                      reinterpret_cast<sockaddr *>(&from), &fromLength);
        if (size < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                return BELLE_SIP_CONTINUE;
            // The stack handles its socket's failures itself.
            return source.stack(source.stackContext, events);
        }
        const QByteArrayView head(buffer.data(), std::min<qsizetype>(size, buffer.size()));
        Verdict verdict = Verdict::keep;
        QByteArray forStack;
        bool answered = false;
        try {
            const QHostAddress sender = sourceAddress(from);
            verdict = hook->gate->judgeDatagram(head, size, sender);
            if (verdict == Verdict::keep) {
                const QByteArray pong =
                        LinphoneOptionsAnswer::forDatagram(head, sender, portOf(from));
                if (!pong.isEmpty())
                    answered =
                            sendto(source.fd, pong.constData(), size_t(pong.size()), MSG_DONTWAIT,
                                   reinterpret_cast<const sockaddr *>(&from), fromLength)
                            == ssize_t(pong.size());
                if (!answered)
                    forStack = LinphoneFrontDoor::datagramForStack(head);
            } else {
                refuseDatagram(*hook, source.fd, head, size, verdict, from, fromLength);
            }
        } catch (...) { }
        // A ping the door answered, and a refused datagram, are read off here; a ping whose
        // answer could not be sent is the stack's.
        if (verdict != Verdict::keep || answered) {
            recv(source.fd, buffer.data(), 0, MSG_DONTWAIT);
            continue;
        }
        if (!forStack.isEmpty() && QByteArrayView(forStack) != head)
            rewrite = {source.fd, forStack, false};
        drainedSocket = source.fd;
        stackReads = 0;
        const int result = source.stack(source.stackContext, events);
        const bool read = stackReads > 0;
        drainedSocket = -1;
        rewrite = {};
        // A datagram the stack left on the socket is its own to read, at its next turn.
        if (!read || result != BELLE_SIP_CONTINUE)
            return result;
    }
    return BELLE_SIP_CONTINUE;
}

void freeGatedSource(void *context)
{
    delete static_cast<GatedSource *>(context);
}

bool isUnconnectedUdp(int fd)
{
    int type = 0;
    socklen_t length = sizeof type;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_DGRAM)
        return false;
    sockaddr_storage peer{};
    socklen_t peerLength = sizeof peer;
    return getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &peerLength) != 0
            && errno == ENOTCONN;
}
} // namespace

// belle-sip's function that makes the main loop's source for a socket: the stack's UDP
// listening socket gets the front door in front of its callback. Every unconnected UDP socket
// gets it (the resolver's sockets are connected); it judges only the datagrams of a port a gate
// has claimed (setSipPort) and passes the rest on untouched.
extern "C" Q_DECL_EXPORT belle_sip_source_t *
belle_sip_socket_source_new(belle_sip_source_func_t func, void *data, belle_sip_socket_t fd,
                            unsigned int events, unsigned int timeout)
{
    using Create = belle_sip_source_t *(*)(belle_sip_source_func_t, void *, belle_sip_socket_t,
                                           unsigned int, unsigned int);
    static const Create create = realFunction<Create>("belle_sip_socket_source_new");
    if (!func || !(events & BELLE_SIP_EVENT_READ) || !isUnconnectedUdp(fd))
        return create(func, data, fd, events, timeout);
    auto *gated = new GatedSource{func, data, fd};
    belle_sip_source_t *source = create(frontDoor, gated, fd, events, timeout);
    if (!source) {
        delete gated;
        return nullptr;
    }
    belle_sip_object_data_set(BELLE_SIP_OBJECT(source), "tamsel-front-door", gated,
                              freeGatedSource);
    return source;
}

namespace {
// True for the start of a SIP request ("METHOD sip:...").
bool isRequest(const void *message, size_t length)
{
    const QByteArrayView text(static_cast<const char *>(message),
                              qsizetype(std::min<size_t>(length, 32)));
    qsizetype at = 0;
    while (at < text.size() && text[at] >= 'A' && text[at] <= 'Z')
        ++at;
    if (at == 0 || at >= text.size() || text[at] != ' ')
        return false;
    const QByteArrayView uri = text.sliced(at + 1);
    return uri.startsWith("sip:") || uri.startsWith("sips:") || uri.startsWith("tel:");
}
} // namespace

// bctoolbox's send on a UDP socket, which the stack sends its datagrams through: a request the
// stack sends from a gated port admits its destination (the address the stack resolved for the
// server, the far end of a call it talks to directly), so that the answers reach it even when
// the gate's own look-up of the server's name has not come back yet or found other addresses.
extern "C" Q_DECL_EXPORT ssize_t bctbx_sendto(bctbx_socket_t socket, const void *message,
                                              size_t length, int flags,
                                              const struct sockaddr *destination,
                                              socklen_t destinationLength)
{
    using Send = ssize_t (*)(bctbx_socket_t, const void *, size_t, int, const struct sockaddr *,
                             socklen_t);
    static const Send send = realFunction<Send>("bctbx_sendto");
    const ssize_t sent = send(socket, message, length, flags, destination, destinationLength);
    if (sent < 0 || !destination || !isRequest(message, length))
        return sent;
    const auto found = gatedPorts().find(localPort(socket));
    const std::shared_ptr<Hook> hook = found == gatedPorts().end() ? nullptr : found->second.lock();
    if (hook && hook->gate) {
        try {
            hook->gate->noteContacted(QHostAddress(destination));
        } catch (...) { }
    }
    return sent;
}

namespace LinphoneGateHooks {
std::unordered_map<int, std::weak_ptr<Hook>> &gatedPorts()
{
    static std::unordered_map<int, std::weak_ptr<Hook>> ports;
    return ports;
}

void enlist(const std::shared_ptr<Hook> &hook)
{
    std::erase_if(enlisted(), [](const std::weak_ptr<Hook> &known) { return known.expired(); });
    enlisted().push_back(hook);
}

void setForming(std::shared_ptr<Hook> hook)
{
    forming = std::move(hook);
}
} // namespace LinphoneGateHooks

namespace {
// The channel whose bytes the stack is parsing on this thread, if any.
thread_local belle_sip_channel_t *parsingChannel = nullptr;

QHostAddress peerAddress(belle_sip_channel_t *channel)
{
    const addrinfo *peer = belle_sip_channel_get_peer(channel);
    return peer && peer->ai_addr ? QHostAddress(peer->ai_addr) : QHostAddress();
}

// The gate of the line that admits this peer; else any gate, for the log.
std::shared_ptr<Hook> hookFor(const QHostAddress &peer)
{
    std::shared_ptr<Hook> any;
    for (const std::weak_ptr<Hook> &known : enlisted()) {
        std::shared_ptr<Hook> hook = known.lock();
        if (!hook || !hook->gate)
            continue;
        if (LinphoneFrontDoor::isAdmitted(peer, hook->gate->admitted()))
            return hook;
        if (!any)
            any = hook;
    }
    return any;
}

using Parse = belle_sip_message_t *(*)(const char *, size_t, size_t *);

Parse stackParse()
{
    static const Parse parse = realFunction<Parse>("belle_sip_message_parse_raw");
    return parse;
}

// Whether the stack finds, by their kind, the headers it reads every message by: From and To
// with an address, a Call-ID with its value, a CSeq. The parser leaves out what it cannot read
// of one (`To: <sip::1>`, a Call-ID of bytes over 127) and the stack then reads null: for a
// request whose first Via has no RFC 3261 branch, it makes a branch of its own from the From,
// the To's SIP URI and the Call-ID, and crashes on a missing one. With `transport`, a request's
// first Via names it: the stack answers over the transport that Via names, and crashes when it
// has no such transport.
bool headersRead(belle_sip_message_t *message, const char *transport)
{
    belle_sip_header_address_t *const addresses[] = {
            BELLE_SIP_HEADER_ADDRESS(
                    belle_sip_message_get_header_by_type(message, belle_sip_header_from_t)),
            BELLE_SIP_HEADER_ADDRESS(
                    belle_sip_message_get_header_by_type(message, belle_sip_header_to_t)),
    };
    const auto *via = belle_sip_message_get_header_by_type(message, belle_sip_header_via_t);
    const char *branch = via ? belle_sip_header_via_get_branch(via) : nullptr;
    const bool request = belle_sip_message_is_request(message);
    const bool ownBranch = !request || (branch && QByteArrayView(branch).startsWith("z9hG4bK"));
    if (request && transport
        && (!via || qstricmp(belle_sip_header_via_get_transport(via), transport) != 0))
        return false;
    for (belle_sip_header_address_t *address : addresses) {
        if (!address
            || !(belle_sip_header_address_get_uri(address)
                 || (ownBranch && belle_sip_header_address_get_absolute_uri(address))))
            return false;
    }
    const auto *callId = belle_sip_message_get_header_by_type(message, belle_sip_header_call_id_t);
    return callId && belle_sip_header_call_id_get_call_id(callId)
            && belle_sip_message_get_header_by_type(message, belle_sip_header_cseq_t);
}

// The stack's parse of a header section, when the stack can take what it made: a message of the
// whole section with the headers the stack requires of it, read by their kind. Else null: the
// stack would keep a pointer to a failed parse's message after it is freed, and read again over
// what it had read.
belle_sip_message_t *readable(QByteArrayView section, const char *transport = nullptr)
{
    size_t parsed = 0;
    belle_sip_message_t *message =
            stackParse()(section.constData(), size_t(section.size()), &parsed);
    if (message && parsed == size_t(section.size()) && belle_sip_message_check_headers(message)
        && headersRead(message, transport))
        return message;
    if (message)
        belle_sip_object_unref(message);
    return nullptr;
}

belle_sip_message_t *readableRequest(QByteArrayView text, const char *transport)
{
    belle_sip_message_t *message = readable(text, transport);
    if (message && !belle_sip_message_is_request(message)) {
        belle_sip_object_unref(message);
        return nullptr;
    }
    return message;
}

belle_sip_response_t *statelessAnswer(QByteArrayView message, int status,
                                      const QHostAddress &source, quint16 port)
{
    if (!status || LinphoneHeaderSection(message).method() == "ACK")
        return nullptr;
    for (const auto lines : {LinphoneStandIn::Lines::asSent, LinphoneStandIn::Lines::readable}) {
        const QByteArray standIn = LinphoneStandIn::forAnswer(message, lines, 0);
        if (standIn.isEmpty())
            continue;
        // The answer goes back the way the request came, whatever transport its Via names.
        if (belle_sip_message_t *parsed = readableRequest(standIn, nullptr)) {
            belle_sip_response_t *answer =
                    LinphoneStatelessAnswer::make(BELLE_SIP_REQUEST(parsed), status, source, port);
            belle_sip_object_unref(parsed);
            return answer;
        }
    }
    return nullptr;
}

quint16 peerPort(belle_sip_channel_t *channel)
{
    const addrinfo *peer = belle_sip_channel_get_peer(channel);
    if (!peer || !peer->ai_addr)
        return 0;
    sockaddr_storage address{};
    std::memcpy(&address, peer->ai_addr, std::min<size_t>(peer->ai_addrlen, sizeof address));
    return portOf(address);
}

// The message the stack gets for a header section the front door drops or the parser cannot
// read: a stand-in of the engine's own with the Content-Length the stack reads the body with,
// so that the stack reads past it and never meets a failed parse, and which the gate swallows.
// A request of the registrar's is answered: the stand-in carries the stateless answer, which
// the gate sends on the channel it came over.
belle_sip_message_t *dropped(QByteArrayView section, size_t *messageLength, Verdict verdict,
                             const std::shared_ptr<Hook> &hook, const QHostAddress &peer)
{
    belle_sip_channel_t *channel = parsingChannel;
    const char *const transportName = belle_sip_channel_get_transport_name(channel);
    const qint64 bodySize = LinphoneFrontDoor::contentLength(section);
    belle_sip_message_t *result = readable(LinphoneStandIn::swallowed(bodySize));
    if (messageLength)
        *messageLength = result ? size_t(section.size()) : 0;
    if (!result)
        return nullptr;
    belle_sip_object_data_set(BELLE_SIP_OBJECT(result), swallowedKey,
                              reinterpret_cast<void *>(intptr_t(1)), nullptr);
    const bool registrar = hook && hook->gate->fromRegistrar(peer);
    belle_sip_response_t *answer = registrar
            ? statelessAnswer(section, LinphoneFrontDoor::answerStatus(verdict), peer,
                              peerPort(channel))
            : nullptr;
    if (answer)
        belle_sip_object_data_set(
                BELLE_SIP_OBJECT(result), answerKey,
                new PendingAnswer{
                        BELLE_SIP_RESPONSE(belle_sip_object_ref(answer)),
                        reinterpret_cast<belle_sip_channel_t *>(belle_sip_object_ref(channel))},
                freePendingAnswer);
    hook->gate->noteDroppedMessage(verdict, section.size() + bodySize, peer,
                                   QString::fromLatin1(transportName),
                                   answer ? LinphoneFrontDoor::answerStatus(verdict) : 0);
    return result;
}

// What a read into the stack's buffer leaves there: the `read` bytes it read, and zeros after
// them to the end of the room it was given. The stack reads on from a failed parse, or from
// bytes it throws away, over the room after the bytes it holds, where an earlier message's
// bytes would else still lie (and be parsed again, or read as the start of one).
ssize_t clearedAfter(void *buffer, size_t length, ssize_t read)
{
    if (read >= 0 && size_t(read) < length)
        std::memset(static_cast<char *>(buffer) + read, 0, length - size_t(read));
    return read;
}
} // namespace

// belle-sip's parse of what came in on one channel (a datagram, or a TCP or TLS stream): noted,
// so that the messages parsed meanwhile are held to the front door's bounds.
extern "C" Q_DECL_EXPORT void belle_sip_channel_parse_stream(belle_sip_channel_t *channel,
                                                             int endOfStream)
{
    using ParseStream = void (*)(belle_sip_channel_t *, int);
    static const ParseStream parse = realFunction<ParseStream>("belle_sip_channel_parse_stream");
    belle_sip_channel_t *const outer = parsingChannel;
    parsingChannel = channel;
    parse(channel, endOfStream);
    parsingChannel = outer;
}

// belle-sip's parser of one message's header section, which a channel calls for each message
// it has read up to its empty line. While a gate is alive, the stack gets only what it can take:
// a section within the front door's bounds, unfolded, that the parser reads whole with the
// headers the stack requires; in place of anything else a stand-in (see dropped()), so that
// the stack never takes its own path after a failed parse. Parses outside a channel's reading
// (the stack's own texts) are not judged.
extern "C" Q_DECL_EXPORT belle_sip_message_t *
belle_sip_message_parse_raw(const char *buffer, size_t length, size_t *messageLength)
{
    belle_sip_channel_t *const channel = parsingChannel;
    if (!channel || !buffer || enlisted().empty() || length > size_t(PTRDIFF_MAX))
        return stackParse()(buffer, length, messageLength);
    try {
        const QHostAddress peer = peerAddress(channel);
        const std::shared_ptr<Hook> hook = hookFor(peer);
        if (!hook)
            return stackParse()(buffer, length, messageLength);
        const QByteArrayView section(buffer, qsizetype(length));
        Verdict verdict = LinphoneFrontDoor::judgeContent(section);
        if (verdict == Verdict::keep) {
            if (belle_sip_message_t *message =
                        readable(LinphoneFrontDoor::unfolded(section),
                                 belle_sip_channel_get_transport_name(channel))) {
                if (messageLength)
                    *messageLength = length;
                return message;
            }
            verdict = Verdict::unreadable;
        }
        return dropped(section, messageLength, verdict, hook, peer);
    } catch (...) {
        if (messageLength)
            *messageLength = 0;
        return nullptr;
    }
}

// bctoolbox's receive on a UDP socket, which the stack reads its datagrams through: in place
// of a datagram the front door keeps but reads otherwise than it came, the stack reads the
// door's reading of it (the datagram itself is read off the socket).
extern "C" Q_DECL_EXPORT ssize_t bctbx_recvfrom(bctbx_socket_t socket, void *buffer, size_t length,
                                                int flags, struct sockaddr *address,
                                                socklen_t *addressLength)
{
    using Receive =
            ssize_t (*)(bctbx_socket_t, void *, size_t, int, struct sockaddr *, socklen_t *);
    static const Receive receive = realFunction<Receive>("bctbx_recvfrom");
    if (flags & MSG_PEEK)
        return receive(socket, buffer, length, flags, address, addressLength);
    if (socket == drainedSocket)
        ++stackReads;
    if (rewrite.fd != socket || rewrite.delivered || size_t(rewrite.bytes.size()) > length)
        return clearedAfter(buffer, length,
                            receive(socket, buffer, length, flags, address, addressLength));
    const ssize_t read = receive(socket, buffer, length, flags, address, addressLength);
    if (read < 0)
        return read;
    std::memcpy(buffer, rewrite.bytes.constData(), size_t(rewrite.bytes.size()));
    rewrite.delivered = true;
    return clearedAfter(buffer, length, rewrite.bytes.size());
}

namespace {
// A stream channel's framer, and what it framed that the stack's buffer had no room for yet.
struct ChannelFramer
{
    LinphoneStreamFramer framer;
    QByteArray pending;
};

void freeFramer(void *data)
{
    delete static_cast<ChannelFramer *>(data);
}

bool isStream(belle_sip_channel_t *channel)
{
    const char *transport = belle_sip_channel_get_transport_name(channel);
    return transport && (qstricmp(transport, "TCP") == 0 || qstricmp(transport, "TLS") == 0);
}

ChannelFramer *framerOf(belle_sip_channel_t *channel)
{
    return static_cast<ChannelFramer *>(
            belle_sip_object_data_get(BELLE_SIP_OBJECT(channel), framerKey));
}

void noteOverlong(belle_sip_channel_t *channel, qsizetype dropped)
{
    const QHostAddress peer = peerAddress(channel);
    if (const std::shared_ptr<Hook> hook = hookFor(peer))
        hook->gate->noteDroppedMessage(
                Verdict::headerSectionTooLong, dropped, peer,
                QString::fromLatin1(belle_sip_channel_get_transport_name(channel)), 0);
}
} // namespace

// belle-sip's read of a channel into its buffer: a TCP or TLS stream goes through the
// channel's framer (LinphoneStreamFramer), so that the stack frames every message however it
// is written and whatever bytes its header section holds. What the framer gives that does not
// fit the stack's room is handed at the next read, which belle_sip_channel_process_data below
// makes at once.
extern "C" Q_DECL_EXPORT int belle_sip_channel_recv(belle_sip_channel_t *channel, void *buffer,
                                                    size_t length)
{
    using Receive = int (*)(belle_sip_channel_t *, void *, size_t);
    static const Receive receive = realFunction<Receive>("belle_sip_channel_recv");
    if (!channel || !buffer || length == 0 || enlisted().empty() || !isStream(channel))
        return receive(channel, buffer, length);
    try {
        ChannelFramer *state = framerOf(channel);
        if (!state) {
            state = new ChannelFramer;
            belle_sip_object_data_set(BELLE_SIP_OBJECT(channel), framerKey, state, freeFramer);
        }
        if (state->pending.isEmpty()) {
            const int read = receive(channel, buffer, length);
            if (read <= 0)
                return read;
            state->pending =
                    state->framer.take(QByteArrayView(static_cast<const char *>(buffer), read));
            if (const qsizetype dropped = state->framer.takeDroppedOverlong())
                noteOverlong(channel, dropped);
            // All of it is part of a header section not ended yet.
            if (state->pending.isEmpty())
                return -EWOULDBLOCK;
        }
        const qsizetype handed = std::min<qsizetype>(state->pending.size(), qsizetype(length));
        std::memcpy(buffer, state->pending.constData(), size_t(handed));
        state->pending.remove(0, handed);
        return int(clearedAfter(buffer, length, handed));
    } catch (...) {
        return -EWOULDBLOCK;
    }
}

// belle-sip's handling of a channel's events: a stream channel whose framer gave more than the
// stack's buffer took is read again at once (its socket may hold nothing more to wake it).
extern "C" Q_DECL_EXPORT int belle_sip_channel_process_data(belle_sip_channel_t *channel,
                                                            unsigned int events)
{
    using Process = int (*)(belle_sip_channel_t *, unsigned int);
    static const Process process = realFunction<Process>("belle_sip_channel_process_data");
    if (!channel || !(events & BELLE_SIP_EVENT_READ))
        return process(channel, events);
    belle_sip_object_ref(channel);
    int result = process(channel, events);
    for (int reread = 0; result == BELLE_SIP_CONTINUE && reread < rereadsPerTurn; ++reread) {
        const ChannelFramer *state = framerOf(channel);
        if (!state || state->pending.isEmpty())
            break;
        result = process(channel, BELLE_SIP_EVENT_READ);
    }
    belle_sip_object_unref(channel);
    return result;
}

// bctoolbox's receive on a TCP socket, which the stack reads its streams through.
extern "C" Q_DECL_EXPORT ssize_t bctbx_recv(bctbx_socket_t socket, void *buffer, size_t length,
                                            int flags)
{
    using Receive = ssize_t (*)(bctbx_socket_t, void *, size_t, int);
    static const Receive receive = realFunction<Receive>("bctbx_recv");
    const ssize_t read = receive(socket, buffer, length, flags);
    return flags & MSG_PEEK ? read : clearedAfter(buffer, length, read);
}

// bctoolbox's read of a TLS connection, which the stack reads its TLS streams through: every
// record that has come in, not one a turn of the stack's loop (a peer that sends a record a
// byte would else hold the connection's later messages, the registrar's answers among them,
// for a turn of the loop each).
extern "C" Q_DECL_EXPORT int32_t bctbx_ssl_read(bctbx_ssl_context_t *context, unsigned char *buffer,
                                                size_t length)
{
    using Read = int32_t (*)(bctbx_ssl_context_t *, unsigned char *, size_t);
    static const Read sslRead = realFunction<Read>("bctbx_ssl_read");
    int32_t read = sslRead(context, buffer, length);
    while (read > 0 && size_t(read) < length) {
        const int32_t more = sslRead(context, buffer + read, length - size_t(read));
        if (more <= 0)
            break;
        read += more;
    }
    return int32_t(clearedAfter(buffer, length, read));
}

// belle-sip's Allow header, which the stack makes of its own list of methods for the phone's
// INVITEs, its answers and its OPTIONS answers: it lists only the methods the gate lets through
// (not MESSAGE, SUBSCRIBE or PUBLISH, which the gate answers 405).
extern "C" Q_DECL_EXPORT belle_sip_header_allow_t *
belle_sip_header_allow_create(const char *methods)
{
    using Create = belle_sip_header_allow_t *(*)(const char *);
    static const Create create = realFunction<Create>("belle_sip_header_allow_create");
    if (!methods)
        return create(methods);
    QByteArray allowed;
    try {
        allowed = LinphoneRequestRules::allowedOf(methods);
    } catch (...) {
        return create(methods);
    }
    return create(allowed.constData());
}

#include "sip/engine/linphone_incoming_gate.h"

#include <bctoolbox/port.h>
#include <belle-sip/belle-sip.h>

#include <QHostInfo>

#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <unordered_map>

namespace {
// The stack copies a caller's address (display name and URI) through a 1,024-byte buffer and
// fails on what it cut; a header this long is refused before the stack sees it.
constexpr qsizetype longestAddressHeader = 1000;
// The address headers the stack stores for a call.
constexpr const char *addressHeaders[] = {"From", "To", "Contact", "Diversion"};
// How much of a caller's text a log line quotes.
constexpr qsizetype quotedLength = 64;
// How often a line about the same address is logged.
constexpr qint64 logIntervalMs = 60000;
// The addresses whose last line is remembered; beyond it the oldest are forgotten.
constexpr qsizetype rememberedSources = 256;
// How many addresses the stack sent requests to are admitted (the most recent).
constexpr qsizetype rememberedDestinations = 16;
// The most datagrams the front door reads off the socket in one turn of the stack's loop.
constexpr int dropsPerTurn = 64;
// What the methods refused with 405 are told the phone takes.
constexpr const char *allowedMethods = "INVITE, ACK, CANCEL, BYE, OPTIONS, PRACK, NOTIFY, REFER, "
                                       "INFO, UPDATE";

// A caller's text in a log line: cut short, with no control character that could forge a line.
QString quoted(const QString &text)
{
    QString shown = text.size() > quotedLength ? text.left(quotedLength) + "…" : text;
    for (QChar &c : shown) {
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char('?');
    }
    return QLatin1Char('"') + shown + QLatin1Char('"');
}

QHostAddress hostAddress(QString text)
{
    if (text.startsWith(QLatin1Char('[')) && text.endsWith(QLatin1Char(']')))
        text = text.mid(1, text.size() - 2);
    return QHostAddress(text);
}
} // namespace

// Shared by the gate and the listener that stands in for the stack's own: the stack's
// callbacks, and the provider to answer on. The gate leaves it when it goes; the listener,
// owned by the stack, frees it when the stack drops it.
struct LinphoneIncomingGate::Hook
{
    LinphoneIncomingGate *gate = nullptr;
    belle_sip_listener_callbacks_t stack{};
    void *stackContext = nullptr;
    belle_sip_listener_t *listener = nullptr;
    belle_sip_provider_t *provider = nullptr;
    int sipPort = 0;
};

namespace {
using Hook = LinphoneIncomingGate::Hook;

// The gate whose core is being created on this thread, if any.
thread_local std::shared_ptr<Hook> forming;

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
        belle_sip_message_add_header(
                BELLE_SIP_MESSAGE(response),
                BELLE_SIP_HEADER(belle_sip_header_allow_create(allowedMethods)));
    belle_sip_server_transaction_send_response(transaction, response);
}

// True when the gate answered the request itself.
bool refused(Hook &hook, const belle_sip_request_event_t *event)
{
    belle_sip_request_t *request = belle_sip_request_event_get_request(event);
    const QByteArray method(belle_sip_request_get_method(request));
    const bool dialog = inDialog(event);
    if (const int status = LinphoneIncomingGate::methodRefusal(method, dialog)) {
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

void gateRequest(void *context, const belle_sip_request_event_t *event)
{
    Hook &hook = hookOf(context);
    // Nothing may be thrown back into the stack, which is C underneath.
    try {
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
// The gated UDP ports of this process and the gates behind them. The stack's main loop, and so
// everything here, runs on the UI thread.
std::unordered_map<int, std::weak_ptr<Hook>> &gatedPorts()
{
    static std::unordered_map<int, std::weak_ptr<Hook>> ports;
    return ports;
}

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

// Reads the datagrams the front door drops off the socket, then lets the stack read the next
// one it keeps (if any is waiting).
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
    for (int turn = 0; turn < dropsPerTurn; ++turn) {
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
        LinphoneFrontDoor::Verdict verdict = LinphoneFrontDoor::Verdict::keep;
        try {
            verdict = hook->gate->judgeDatagram(head, size, sourceAddress(from));
        } catch (...) { }
        if (verdict == LinphoneFrontDoor::Verdict::keep)
            return source.stack(source.stackContext, events);
        recv(source.fd, buffer.data(), 0, MSG_DONTWAIT);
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

LinphoneIncomingGate::LinphoneIncomingGate(Log log) : _log(std::move(log)) { }

LinphoneIncomingGate::~LinphoneIncomingGate()
{
    setSipPort(0);
    if (_hook)
        _hook->gate = nullptr;
    for (const int lookup : std::as_const(_pendingLookups))
        QHostInfo::abortHostLookup(lookup);
}

std::shared_ptr<linphone::Core>
LinphoneIncomingGate::createCore(const std::function<std::shared_ptr<linphone::Core>()> &create)
{
    setSipPort(0);
    if (_hook)
        _hook->gate = nullptr;
    _hook = std::make_shared<Hook>();
    _hook->gate = this;
    forming = _hook;
    std::shared_ptr<linphone::Core> core;
    try {
        core = create();
    } catch (...) {
        forming.reset();
        throw;
    }
    forming.reset();
    return core;
}

bool LinphoneIncomingGate::installed() const
{
    return _hook && _hook->listener && _hook->provider;
}

belle_sip_provider_t *LinphoneIncomingGate::provider() const
{
    return installed() ? _hook->provider : nullptr;
}

void LinphoneIncomingGate::resolveServers(const QStringList &hosts)
{
    for (const int lookup : std::as_const(_pendingLookups))
        QHostInfo::abortHostLookup(lookup);
    _pendingLookups.clear();
    for (const QString &entry : hosts) {
        const QString host = entry.trimmed();
        if (host.isEmpty())
            continue;
        const QHostAddress literal = hostAddress(host);
        if (!literal.isNull()) {
            _servers.insert(host, {literal});
            _updateAdmitted();
            continue;
        }
        const int lookup =
                QHostInfo::lookupHost(host, &_lookups, [this, host](const QHostInfo &info) {
                    _pendingLookups.removeAll(info.lookupId());
                    if (info.error() == QHostInfo::NoError && !info.addresses().isEmpty()) {
                        _servers.insert(host, info.addresses());
                        _updateAdmitted();
                    } else if (_log)
                        _log(QStringLiteral("incoming calls: the address of ") + host
                             + QStringLiteral(" could not be looked up (") + info.errorString()
                             + QStringLiteral("); calls pass only from the addresses found "
                                              "before"));
                });
        _pendingLookups.append(lookup);
    }
}

void LinphoneIncomingGate::setPeers(QList<QHostAddress> peers)
{
    _peers = std::move(peers);
    _updateAdmitted();
}

void LinphoneIncomingGate::noteContacted(const QHostAddress &destination)
{
    if (destination.isNull() || _contacted.contains(destination))
        return;
    if (_contacted.size() >= rememberedDestinations)
        _contacted.removeFirst();
    _contacted.append(destination);
    _updateAdmitted();
}

void LinphoneIncomingGate::_updateAdmitted()
{
    _admitted = _peers + _contacted;
    for (const QList<QHostAddress> &addresses : std::as_const(_servers))
        _admitted += addresses;
}

void LinphoneIncomingGate::setSipPort(int port)
{
    if (_hook && _hook->sipPort > 0) {
        const auto found = gatedPorts().find(_hook->sipPort);
        if (found != gatedPorts().end() && found->second.lock() == _hook)
            gatedPorts().erase(found);
        _hook->sipPort = 0;
    }
    if (!_hook || port <= 0)
        return;
    _hook->sipPort = port;
    gatedPorts()[port] = _hook;
}

LinphoneFrontDoor::Verdict LinphoneIncomingGate::judgeDatagram(QByteArrayView head, qsizetype size,
                                                               const QHostAddress &source)
{
    const LinphoneFrontDoor::Verdict verdict =
            LinphoneFrontDoor::judge(head, size, source, _admitted);
    if (verdict != LinphoneFrontDoor::Verdict::keep && _log) {
        const QString address = source.toString();
        if (_shouldLog(address))
            _log(QStringLiteral("front door: a datagram of %1 bytes from ").arg(size)
                 + quoted(address) + QStringLiteral(" dropped unread: ")
                 + LinphoneFrontDoor::reason(verdict)
                 + QStringLiteral(" (more from this address within a minute are dropped "
                                  "without a line)"));
    }
    return verdict;
}

int LinphoneIncomingGate::methodRefusal(const QByteArray &method, bool inDialog)
{
    // The phone has no SIP chat, presence or event state of its own: the stack would file
    // these in storage that is switched off.
    if (method == "MESSAGE" || method == "SUBSCRIBE" || method == "PUBLISH")
        return 405;
    if (inDialog)
        return 0;
    if (method == "INVITE" || method == "ACK" || method == "CANCEL" || method == "BYE"
        || method == "PRACK" || method == "OPTIONS")
        return 0;
    if (method == "REFER" || method == "REGISTER")
        return 405;
    if (method == "NOTIFY" || method == "INFO" || method == "UPDATE")
        return 481;
    return 501;
}

void LinphoneIncomingGate::noteMethodRefusal(const QByteArray &method, const QString &source,
                                             int status)
{
    if (!_log || !_shouldLog(source))
        return;
    _log(QStringLiteral("incoming ") + quoted(QString::fromLatin1(method))
         + QStringLiteral(" from ") + quoted(source)
         + QStringLiteral(" refused with %1 (more from this address within a minute are "
                          "refused without a line)")
                   .arg(status));
}

bool LinphoneIncomingGate::_shouldLog(const QString &source)
{
    auto found = _lastLogged.find(source);
    if (found != _lastLogged.end()) {
        if (found->elapsed() < logIntervalMs)
            return false;
        found->start();
        return true;
    }
    if (_lastLogged.size() >= rememberedSources) {
        for (auto it = _lastLogged.begin(); it != _lastLogged.end();)
            it = it->elapsed() >= logIntervalMs ? _lastLogged.erase(it) : std::next(it);
        if (_lastLogged.size() >= rememberedSources)
            _lastLogged.clear();
    }
    _lastLogged[source].start();
    return true;
}

void LinphoneIncomingGate::setUsers(QStringList users)
{
    users.removeAll(QString());
    users.removeDuplicates();
    _users = std::move(users);
}

int LinphoneIncomingGate::refusal(const Invite &invite) const
{
    if (!_fromServer(invite))
        return 403;
    if (!_users.contains(invite.user))
        return 404;
    if (invite.longestAddress > longestAddressHeader)
        return 400;
    return 0;
}

bool LinphoneIncomingGate::_fromServer(const Invite &invite) const
{
    // The stack writes the packet's source into "received" when the sent-by differs from it; a
    // "received" the sender wrote itself is kept only when its sent-by is its own address. So
    // with both present, either may be the source, and both must be the server's.
    if (invite.viaReceived.isEmpty())
        return _isServer(invite.viaHost);
    if (!_isServer(invite.viaReceived))
        return false;
    return hostAddress(invite.viaHost).isNull() || _isServer(invite.viaHost);
}

bool LinphoneIncomingGate::_isServer(const QString &address) const
{
    const QHostAddress source = hostAddress(address);
    if (source.isNull())
        return false;
    for (const QList<QHostAddress> &addresses : _servers) {
        for (const QHostAddress &server : addresses) {
            if (server.isEqual(source, QHostAddress::ConvertV4MappedToIPv4))
                return true;
        }
    }
    return false;
}

void LinphoneIncomingGate::noteRefusal(const Invite &invite, int status) const
{
    if (!_log)
        return;
    QString source = quoted(invite.viaHost);
    if (!invite.viaReceived.isEmpty())
        source += QStringLiteral(" (received ") + quoted(invite.viaReceived) + QLatin1Char(')');
    QString why;
    switch (status) {
    case 403:
        why = QStringLiteral("not sent by the server");
        break;
    case 404:
        why = QStringLiteral("not addressed to this account");
        break;
    default:
        why = QStringLiteral("an address header of %1 characters").arg(invite.longestAddress);
        break;
    }
    _log(QStringLiteral("incoming INVITE from ") + source + QStringLiteral(" for ")
         + quoted(invite.user) + QStringLiteral(" refused with %1: ").arg(status) + why);
}

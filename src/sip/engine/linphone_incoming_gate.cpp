#include "sip/engine/linphone_incoming_gate.h"

#include <belle-sip/belle-sip.h>

#include <QHostInfo>

#include <dlfcn.h>

#include <cstring>

namespace {
// The stack copies a caller's address (display name and URI) through a 1,024-byte buffer and
// fails on what it cut; a header this long is refused before the stack sees it.
constexpr qsizetype longestAddressHeader = 1000;
// The address headers the stack stores for a call.
constexpr const char *addressHeaders[] = {"From", "To", "Contact", "Diversion"};
// How much of a caller's text a log line quotes.
constexpr qsizetype quotedLength = 64;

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
};

namespace {
using Hook = LinphoneIncomingGate::Hook;

// The gate whose core is being created on this thread, if any.
thread_local std::shared_ptr<Hook> forming;

Hook &hookOf(void *context)
{
    return **static_cast<std::shared_ptr<Hook> *>(context);
}

bool startsCall(const belle_sip_request_event_t *event)
{
    belle_sip_request_t *request = belle_sip_request_event_get_request(event);
    if (std::strcmp(belle_sip_request_get_method(request), "INVITE") != 0
        || belle_sip_request_event_get_dialog(event))
        return false;
    const auto *to = belle_sip_message_get_header_by_type(request, belle_sip_header_to_t);
    return !to || !belle_sip_header_to_get_tag(to);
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
    belle_sip_server_transaction_send_response(
            transaction, belle_sip_response_create_from_request(request, status));
}

void gateRequest(void *context, const belle_sip_request_event_t *event)
{
    Hook &hook = hookOf(context);
    // Nothing may be thrown back into the stack, which is C underneath.
    try {
        if (hook.gate && hook.provider && startsCall(event)) {
            belle_sip_request_t *request = belle_sip_request_event_get_request(event);
            const LinphoneIncomingGate::Invite invite = readInvite(request);
            if (const int status = hook.gate->refusal(invite)) {
                hook.gate->noteRefusal(invite, status);
                refuse(hook, request, status);
                return;
            }
        }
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

LinphoneIncomingGate::LinphoneIncomingGate(Log log) : _log(std::move(log)) { }

LinphoneIncomingGate::~LinphoneIncomingGate()
{
    if (_hook)
        _hook->gate = nullptr;
    for (const int lookup : std::as_const(_pendingLookups))
        QHostInfo::abortHostLookup(lookup);
}

std::shared_ptr<linphone::Core>
LinphoneIncomingGate::createCore(const std::function<std::shared_ptr<linphone::Core>()> &create)
{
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
            continue;
        }
        const int lookup =
                QHostInfo::lookupHost(host, &_lookups, [this, host](const QHostInfo &info) {
                    _pendingLookups.removeAll(info.lookupId());
                    if (info.error() == QHostInfo::NoError && !info.addresses().isEmpty())
                        _servers.insert(host, info.addresses());
                    else if (_log)
                        _log(QStringLiteral("incoming calls: the address of ") + host
                             + QStringLiteral(" could not be looked up (") + info.errorString()
                             + QStringLiteral("); calls pass only from the addresses found "
                                              "before"));
                });
        _pendingLookups.append(lookup);
    }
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

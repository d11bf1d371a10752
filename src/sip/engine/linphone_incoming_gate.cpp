/*
 * Decides which incoming SIP traffic the stack receives, and logs what it refuses. Three address
 * sources are kept: servers, given as literals or looked up asynchronously; peers set by the
 * caller; and the last sixteen destinations the stack contacted. After each change they are merged
 * into _admitted, which judgeDatagram hands to LinphoneFrontDoor::judge. A shared Hook ties the
 * gate to the core built in createCore and to its SIP port in gatedPorts, and the hook's gate
 * pointer is cleared before the gate is destroyed or given a new hook. Drop and refusal lines are
 * limited to one a minute per source, except for registrar addresses when dropping.
 */
#include "sip/engine/linphone_incoming_gate.h"

#include "sip/engine/linphone_gate_hook.h"

#include <QHostInfo>

namespace {
// How much of a caller's text a log line quotes.
constexpr qsizetype quotedLength = 64;
// How often a line about the same address is logged.
constexpr qint64 logIntervalMs = 60000;
// The addresses whose last line is remembered; beyond it the oldest are forgotten.
constexpr qsizetype rememberedSources = 256;
// How many addresses the stack sent requests to are admitted (the most recent).
constexpr qsizetype rememberedDestinations = 16;

// A caller's text in a log line: cut short, with no control character that could forge a line.
QString quoted(const QString &text)
{
    // Text is cut to 64 characters, with an ellipsis added.
    QString shown = text.size() > quotedLength ? text.left(quotedLength) + "…" : text;
    for (QChar &c : shown) {
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char('?');
    }
    return QLatin1Char('"') + shown + QLatin1Char('"');
}

QHostAddress hostAddress(QString text)
{
    // The brackets are stripped so that "[::1]" parses as an IPv6 address; text that cannot be
    // parsed gives a null address.
    if (text.startsWith(QLatin1Char('[')) && text.endsWith(QLatin1Char(']')))
        text = text.mid(1, text.size() - 2);
    return QHostAddress(text);
}

using LinphoneGateHooks::gatedPorts;
} // namespace

LinphoneIncomingGate::LinphoneIncomingGate(Log log) : _log(std::move(log)) { }

LinphoneIncomingGate::~LinphoneIncomingGate()
{
    // The hook can outlive the gate through the shared pointers registered with LinphoneGateHooks,
    // so the port is released and the back pointer cleared.
    setSipPort(0);
    if (_hook)
        _hook->gate = nullptr;
    // These lookups' callbacks capture this, so they are aborted before it goes away.
    for (const int lookup : std::as_const(_pendingLookups))
        QHostInfo::abortHostLookup(lookup);
}

std::shared_ptr<linphone::Core>
LinphoneIncomingGate::createCore(const std::function<std::shared_ptr<linphone::Core>()> &create)
{
    // The previous hook is released from its port and detached, so each core is formed with a
    // fresh hook.
    setSipPort(0);
    if (_hook)
        _hook->gate = nullptr;
    _hook = std::make_shared<Hook>();
    _hook->gate = this;
    LinphoneGateHooks::enlist(_hook);
    LinphoneGateHooks::setForming(_hook);
    std::shared_ptr<linphone::Core> core;
    try {
        core = create();
    } catch (...) {
        // The forming hook is reset on both the throwing and the normal path, so it never stays
        // set once create() returns.
        LinphoneGateHooks::setForming(nullptr);
        throw;
    }
    LinphoneGateHooks::setForming(nullptr);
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
    // Only lookups are dropped; _servers keeps hosts from earlier lists, and a host's entry is
    // replaced when it resolves again.
    for (const int lookup : std::as_const(_pendingLookups))
        QHostInfo::abortHostLookup(lookup);
    _pendingLookups.clear();
    for (const QString &entry : hosts) {
        const QString host = entry.trimmed();
        if (host.isEmpty())
            continue;
        const QHostAddress literal = hostAddress(host);
        if (!literal.isNull()) {
            // A literal address is stored at once, with no lookup.
            _servers.insert(host, {literal});
            _updateAdmitted();
            continue;
        }
        const int lookup =
                QHostInfo::lookupHost(host, &_lookups, [this, host](const QHostInfo &info) {
                    _pendingLookups.removeAll(info.lookupId());
                    // On failure the host's earlier addresses, if any, stay admitted.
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
    // A null address or one already remembered is ignored, so a repeated destination keeps its
    // place in the age order.
    if (destination.isNull() || _contacted.contains(destination))
        return;
    // The list holds at most 16 addresses; adding one more drops the oldest.
    if (_contacted.size() >= rememberedDestinations)
        _contacted.removeFirst();
    _contacted.append(destination);
    _updateAdmitted();
}

void LinphoneIncomingGate::_updateAdmitted()
{
    // The list is rebuilt whole on every change, so an address in several sources appears more
    // than once.
    _admitted = _peers + _contacted;
    for (const QList<QHostAddress> &addresses : std::as_const(_servers))
        _admitted += addresses;
}

void LinphoneIncomingGate::setSipPort(int port)
{
    // The port's entry is erased only while it still belongs to this hook, so another hook
    // registered later on the same port keeps it.
    if (_hook && _hook->sipPort > 0) {
        const auto found = gatedPorts().find(_hook->sipPort);
        if (found != gatedPorts().end() && found->second.lock() == _hook)
            gatedPorts().erase(found);
        _hook->sipPort = 0;
    }
    // A port of zero or less only releases the old one.
    if (!_hook || port <= 0)
        return;
    _hook->sipPort = port;
    gatedPorts()[port] = _hook;
}

LinphoneFrontDoor::Verdict LinphoneIncomingGate::judgeDatagram(QByteArrayView head, qsizetype size,
                                                               const QHostAddress &source)
{
    using Verdict = LinphoneFrontDoor::Verdict;
    const Verdict verdict = LinphoneFrontDoor::judge(head, size, source, _admitted);
    if (verdict == Verdict::keep)
        return verdict;
    // The registrar's requests are answered in the stack's place, and logged there.
    if (verdict != Verdict::notAdmitted && fromRegistrar(source))
        return verdict;
    if (_log && _shouldLogDrop(source)) {
        // A registrar's drops are logged every time, so the line carries no note about the minute.
        const bool registrar = fromRegistrar(source);
        _log(QStringLiteral("front door: a datagram of %1 bytes from ").arg(size)
             + quoted(source.toString()) + QStringLiteral(" dropped unread: ")
             + LinphoneFrontDoor::reason(verdict)
             + (registrar ? QString()
                          : QStringLiteral(" (more from this address within a minute are "
                                           "dropped without a line)")));
    }
    return verdict;
}

void LinphoneIncomingGate::noteDroppedMessage(LinphoneFrontDoor::Verdict verdict, qsizetype size,
                                              const QHostAddress &source, const QString &transport,
                                              int status)
{
    if (!_log || !_shouldLogDrop(source))
        return;
    _log(QStringLiteral("front door: a message of %1 bytes from ").arg(size)
         + quoted(source.toString()) + QStringLiteral(" over ") + transport
         + QStringLiteral(" dropped unparsed: ") + LinphoneFrontDoor::reason(verdict)
         + (status ? QStringLiteral("; answered %1").arg(status) : QStringLiteral("; not answered"))
         + (fromRegistrar(source) ? QString()
                                  : QStringLiteral(" (more from this address within a minute "
                                                   "are dropped without a line)")));
}

bool LinphoneIncomingGate::fromRegistrar(const QHostAddress &source) const
{
    if (source.isNull())
        return false;
    // A registrar is any address the stack contacted or any server address; the peers do not
    // count.
    if (LinphoneFrontDoor::isAdmitted(source, _contacted))
        return true;
    for (const QList<QHostAddress> &addresses : _servers) {
        if (LinphoneFrontDoor::isAdmitted(source, addresses))
            return true;
    }
    return false;
}

bool LinphoneIncomingGate::_shouldLogDrop(const QHostAddress &source)
{
    return fromRegistrar(source) || _shouldLog(source.toString());
}

void LinphoneIncomingGate::noteMethodRefusal(const QByteArray &method, const QString &source,
                                             int status)
{
    if (!_log || !_shouldLog(source))
        return;
    const QString why = LinphoneRequestRules::methodRefusalReason(method);
    _log(QStringLiteral("incoming ") + quoted(QString::fromLatin1(method))
         + QStringLiteral(" from ") + quoted(source)
         + QStringLiteral(" refused with %1").arg(status)
         + (why.isEmpty() ? QString() : QStringLiteral(": ") + why)
         + QStringLiteral(" (more from this address within a minute are refused without a "
                          "line)"));
}

bool LinphoneIncomingGate::_shouldLog(const QString &source)
{
    // Each source has its own timer. Within 60 seconds it gives false; after that the timer
    // restarts and it gives true.
    auto found = _lastLogged.find(source);
    if (found != _lastLogged.end()) {
        if (found->elapsed() < logIntervalMs)
            return false;
        found->start();
        return true;
    }
    // At 256 sources the expired ones are removed first; if the table is still full it is emptied,
    // so it never grows past 256.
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
    // Empty and repeated user names are removed before the list is stored.
    users.removeAll(QString());
    users.removeDuplicates();
    _users = std::move(users);
}

int LinphoneIncomingGate::refusal(const Invite &invite) const
{
    return LinphoneRequestRules::inviteRefusal(
            invite, [this](const QString &address) { return _isServer(address); }, _users);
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
    // The received address is shown only when the INVITE carries one.
    if (!invite.viaReceived.isEmpty())
        source += QStringLiteral(" (received ") + quoted(invite.viaReceived) + QLatin1Char(')');
    const QString why = LinphoneRequestRules::inviteRefusalReason(invite, status);
    _log(QStringLiteral("incoming INVITE from ") + source + QStringLiteral(" for ")
         + quoted(invite.user) + QStringLiteral(" refused with %1: ").arg(status) + why);
}

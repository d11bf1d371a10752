#pragma once

#include "sip/engine/linphone_front_door.h"
#include "sip/engine/linphone_request_rules.h"

#include <linphone++/linphone.hh>

#include <QByteArrayView>
#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// The one door into a line's SIP stack: which packets and requests the stack may see. The stack
// itself listens on every address, turns any INVITE into a ringing call, from whoever sends it
// and for whatever user it names, files every MESSAGE in the chat storage that is switched off
// here (and crashes doing so), parses each message on the UI thread with a parser that can take
// seconds and gigabytes over one long address, and crashes on a caller's address longer than
// the fixed buffer it copies addresses through (about 1 KiB). Three parts:
//
// Admission (this class): which addresses may reach the stack (the line's server and the host
// of the account's domain as the gate looks them up, the addresses the stack itself sent
// requests to, and while a call lasts the far end's contact), and the log of what is dropped:
// every drop from the registrar, once a minute for any other address.
//
// The stack hooks (linphone_gate_hooks.cpp): this module stands in for the belle-sip and
// bctoolbox functions through which the stack makes its sockets' sources, parses what comes
// in, registers its SIP listener and sends. Before the parser, a UDP datagram from an address
// that is not admitted, or one too large, is read off the socket unparsed; each message the
// stack is about to parse, off UDP, TCP or TLS, is held to the bounds of LinphoneFrontDoor, and
// a request of the registrar's beyond them is answered (414, 513 or 400) statelessly, from its
// own Via, From, To, Call-ID and CSeq, while the stack is given an inert stand-in that no
// transaction or dialog matches: a refused request changes nothing. Over TCP and TLS the line
// listens nowhere (LinphoneLine): what comes in comes over its own connection to the server.
//
// The request rules (LinphoneRequestRules): after the parser, before the stack acts on a
// request, its method's answer from one table, and the checks of an INVITE that starts a call.
// The answers are sent by the hooks and logged in one line; the stack never learns of the
// request. A core made outside createCore() is not gated.
//
// Sources are compared by address, not port: registrars answer and relay from other ports
// than the one they are registered at (a cluster, a separate socket per transport or worker).
class LinphoneIncomingGate
{
public:
    using Log = std::function<void(const QString &)>;

    using Invite = LinphoneRequestRules::Invite;

    explicit LinphoneIncomingGate(Log log);
    ~LinphoneIncomingGate();
    LinphoneIncomingGate(const LinphoneIncomingGate &) = delete;
    LinphoneIncomingGate &operator=(const LinphoneIncomingGate &) = delete;

    // Creates the core through `create`, with this gate in front of its SIP listener.
    std::shared_ptr<linphone::Core>
    createCore(const std::function<std::shared_ptr<linphone::Core>()> &create);
    // True when the last core made through createCore() is gated.
    bool installed() const;
    // The SIP provider of that core (null when it is not gated), for requests of the line's own.
    struct belle_sip_provider *provider() const;

    // The hosts whose addresses may send calls (the server the line registers through and the
    // account's domain, the registrar's own name): each name is looked up again at each call,
    // and the addresses found replace the ones found before for it; until the first answer no
    // call passes from that host.
    void resolveServers(const QStringList &hosts);
    // The users a call may be addressed to (the account's user, its contact's user).
    void setUsers(QStringList users);

    // The far ends of the line's calls: their datagrams pass the front door while the call
    // lasts.
    void setPeers(QList<QHostAddress> peers);
    // The stack sent a request to this address: its datagrams may reach the stack.
    void noteContacted(const QHostAddress &destination);
    // The port of the line's UDP socket, once the stack has bound it (0: none).
    void setSipPort(int port);
    // The addresses whose datagrams may reach the stack.
    const QList<QHostAddress> &admitted() const { return _admitted; }

    // The front door's verdict on one datagram (see LinphoneFrontDoor::judge): a datagram that
    // is not kept is dropped and logged, except the registrar's, whose requests the hooks
    // answer in the stack's place (statelessly) and log.
    LinphoneFrontDoor::Verdict judgeDatagram(QByteArrayView head, qsizetype size,
                                             const QHostAddress &source);
    // Logs one line about a message the hook at the stack's parser dropped, answered with
    // `status` (0: not answered).
    void noteDroppedMessage(LinphoneFrontDoor::Verdict verdict, qsizetype size,
                            const QHostAddress &source, const QString &transport, int status);
    // True for the registrar's addresses (the server's as looked up, and those the stack sent
    // requests to): every drop from them is logged.
    bool fromRegistrar(const QHostAddress &source) const;

    // Logs one line about a request refused for its method, once a minute per address.
    void noteMethodRefusal(const QByteArray &method, const QString &source, int status);

    // The SIP status an INVITE is refused with, 0 when it may pass.
    int refusal(const Invite &invite) const;
    // Logs one line about a refused INVITE.
    void noteRefusal(const Invite &invite, int status) const;

    struct Hook;

private:
    bool _isServer(const QString &address) const;
    void _updateAdmitted();
    // True when nothing was logged about `source` in the last minute; notes it.
    bool _shouldLog(const QString &source);
    // The same, except that every line about the registrar is logged.
    bool _shouldLogDrop(const QHostAddress &source);

    Log _log;
    std::shared_ptr<Hook> _hook;
    QHash<QString, QList<QHostAddress>> _servers;
    QList<QHostAddress> _peers;
    QList<QHostAddress> _contacted;
    QList<QHostAddress> _admitted;
    QStringList _users;
    QHash<QString, QElapsedTimer> _lastLogged;
    QObject _lookups;
    QList<int> _pendingLookups;
};

#pragma once

#include "sip/engine/linphone_front_door.h"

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
// here (and crashes doing so), parses each datagram on the UI thread with a parser that can take
// seconds and gigabytes over one long Request-URI, and crashes on a caller's address longer
// than the fixed buffer it copies addresses through (about 1 KiB). The rule, in two places:
//
// Before the parser (UDP): a datagram reaches the stack only when it comes from an admitted
// address (the line's server and the host of the account's domain as the gate looks them up,
// the addresses the stack itself sent requests to, and while a call lasts the far end's
// contact) and keeps within the bounds of LinphoneFrontDoor; anything else is read
// off the socket unparsed, and logged once a minute per address. The stack has no hook there:
// this module defines belle-sip's function that makes a socket source for the main loop, and
// puts itself in front of the callback of the line's UDP socket. Over TCP and TLS the line
// listens nowhere (LinphoneLine): what comes in comes over its own connection to the server.
//
// After the parser, before the stack acts on a request: an INVITE outside a dialog passes only
// when its top Via says it comes from the line's server, it is addressed to the account's user
// and carries addresses the stack can hold (403, 404, 400 otherwise); MESSAGE, SUBSCRIBE and
// PUBLISH are refused with 405 anywhere, REFER and REGISTER outside a dialog with 405, NOTIFY,
// INFO and UPDATE outside a dialog with 481 (there is no subscription or call they belong to),
// methods the stack does not know outside a dialog with 501. ACK, CANCEL, BYE, PRACK and
// OPTIONS pass, and so does everything inside a dialog (re-INVITE, BYE, REFER, NOTIFY, INFO,
// UPDATE). The answers are sent here and logged in one line; the stack never learns of the
// request. This is the SIP listener the stack registers with belle-sip while the core is
// created: this module defines the two belle-sip functions the stack calls for that, wraps
// the listener and hands it on to the real functions. A core made outside createCore() is
// not gated.
//
// Sources are compared by address, not port: registrars answer and relay from other ports
// than the one they are registered at (a cluster, a separate socket per transport or worker).
class LinphoneIncomingGate
{
public:
    using Log = std::function<void(const QString &)>;

    // What the gate reads of an INVITE: the top Via's sent-by host and received address, the
    // user of the request URI, and the length of its longest address header.
    struct Invite
    {
        QString viaHost;
        QString viaReceived;
        QString user;
        qsizetype longestAddress = 0;
    };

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

    // The front door's verdict on one datagram (see LinphoneFrontDoor::judge); a drop is
    // logged, once a minute per address.
    LinphoneFrontDoor::Verdict judgeDatagram(QByteArrayView head, qsizetype size,
                                             const QHostAddress &source);

    // The SIP status a request of this method is refused with before the stack sees it, 0
    // when it may pass (an INVITE outside a dialog is then checked by refusal()).
    static int methodRefusal(const QByteArray &method, bool inDialog);
    // Logs one line about a request refused for its method, once a minute per address.
    void noteMethodRefusal(const QByteArray &method, const QString &source, int status);

    // The SIP status an INVITE is refused with, 0 when it may pass.
    int refusal(const Invite &invite) const;
    // Logs one line about a refused INVITE.
    void noteRefusal(const Invite &invite, int status) const;

    struct Hook;

private:
    bool _fromServer(const Invite &invite) const;
    bool _isServer(const QString &address) const;
    void _updateAdmitted();
    // True when nothing was logged about `source` in the last minute; notes it.
    bool _shouldLog(const QString &source);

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

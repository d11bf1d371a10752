#pragma once

#include <linphone++/linphone.hh>

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// Decides which INVITEs that start a call the SIP stack may see. The stack itself listens on
// every address and turns any INVITE into a ringing call, from whoever sends it and for whatever
// user it names; and it crashes on a caller's address longer than the fixed buffer it copies
// addresses through (about 1 KiB, a display name of some 1,000 characters). So each line's
// core is made with this gate in front of its SIP listener: an INVITE outside a dialog reaches
// the stack only when it comes from the line's server (or the host of the account's domain), is
// addressed to the account's user, and carries addresses the stack can hold. Anything else is
// answered here (403, 404 or 400) and logged in one line; the stack, and so the app, never
// learn of it. Requests inside a dialog
// (re-INVITE, BYE, REFER) pass as they are: without record-routing they come straight from the
// far end.
//
// The stack offers no hook before it creates a call. The gate takes the SIP listener the stack
// registers with its transport layer (belle-sip) while the core is created: this module defines
// the two belle-sip functions the stack calls for that, wraps the listener and hands it on to
// the real functions. A core made outside createCore() is not gated.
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

    // The hosts whose addresses may send calls (the server the line registers through and the
    // account's domain, the registrar's own name): each name is looked up again at each call,
    // and the addresses found replace the ones found before for it; until the first answer no
    // call passes from that host.
    void resolveServers(const QStringList &hosts);
    // The users a call may be addressed to (the account's user, its contact's user).
    void setUsers(QStringList users);

    // The SIP status an INVITE is refused with, 0 when it may pass.
    int refusal(const Invite &invite) const;
    // Logs one line about a refused INVITE.
    void noteRefusal(const Invite &invite, int status) const;

    struct Hook;

private:
    bool _fromServer(const Invite &invite) const;
    bool _isServer(const QString &address) const;

    Log _log;
    std::shared_ptr<Hook> _hook;
    QHash<QString, QList<QHostAddress>> _servers;
    QStringList _users;
    QObject _lookups;
    QList<int> _pendingLookups;
};

#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// What the gate does with a request the stack has parsed, before the stack acts on it: one
// table of answers per method, outside a dialog and inside one, and the checks of an INVITE
// that starts a call.
class LinphoneRequestRules
{
public:
    // A method's answers: the SIP status it is refused with, or 0 when it passes to the stack.
    struct MethodAnswer
    {
        const char *method;
        int outsideDialog;
        int insideDialog;
    };

    // Every method the phone knows. A method not in it is answered `unknownMethod` outside a
    // dialog and passes inside one.
    static const QList<MethodAnswer> &methodAnswers();
    static constexpr int unknownMethod = 501;

    // The status a request of this method is refused with, 0 when it may pass (an INVITE
    // outside a dialog is then checked by inviteRefusal()).
    static int methodRefusal(const QByteArray &method, bool inDialog);
    // Why a request of this method was refused, for the log; empty where its status says it.
    static QString methodRefusalReason(const QByteArray &method);

    // What the gate reads of an INVITE: the top Via's sent-by host and received address, the
    // user of the request URI, and the length of its longest address header.
    struct Invite
    {
        QString viaHost;
        QString viaReceived;
        QString user;
        qsizetype longestAddress = 0;
    };

    // The stack copies a caller's address (display name and URI) through a 1,024-byte buffer
    // and fails on what it cut; a header this long is refused before the stack sees it.
    static constexpr qsizetype longestAddressHeader = 1000;

    // The status an INVITE outside a dialog is refused with, 0 when it may pass: 403 when its
    // Via does not say it comes from the server (`isServer` of an address text), 404 when it
    // is not for one of `users`, 400 for an address the stack cannot hold.
    static int inviteRefusal(const Invite &invite,
                             const std::function<bool(const QString &)> &isServer,
                             const QStringList &users);
    // Why an INVITE was refused with this status, for the log.
    static QString inviteRefusalReason(const Invite &invite, int status);

    // The methods the phone takes, for the Allow header of its requests and answers: every
    // method of the table but those refused with 405 ("INVITE, ACK, ...").
    static QByteArray allowedMethods();
    // Of a list of methods ("INVITE, ACK, MESSAGE"), those the phone takes, in its order.
    static QByteArray allowedOf(QByteArrayView methods);
};

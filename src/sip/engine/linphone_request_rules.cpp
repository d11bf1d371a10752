#include "sip/engine/linphone_request_rules.h"

#include <QHostAddress>

const QList<LinphoneRequestRules::MethodAnswer> &LinphoneRequestRules::methodAnswers()
{
    // Outside a dialog: an INVITE starts a call (checked further), OPTIONS is a registrar's
    // ping that the stack answers 200, ACK and CANCEL go to the stack's transactions. BYE and
    // PRACK belong to a call: with none to match, 481. NOTIFY, INFO and UPDATE have no
    // subscription or call to belong to: 481. REGISTER is not taken: 405. The phone has no SIP
    // chat, presence or event state of its own (the stack would file these in its storage,
    // which is switched off): MESSAGE, SUBSCRIBE and PUBLISH are refused with 405 inside a
    // dialog too. Everything else inside a dialog goes to the stack.
    //
    // REFER asks the phone to call someone. The stack would accept it at once (202), hold the
    // call and dial the Refer-To address on the user's account, with nothing on the screen:
    // any far end could make the phone call any number, and the screen would go on showing a
    // call that is no longer the one talking. The phone places only the calls its user places,
    // so a REFER is declined wherever it comes from. (The phone's own transfers send REFER and
    // read the NOTIFYs that follow; those pass inside the dialog.)
    static const QList<MethodAnswer> answers = {
            {"INVITE", 0, 0},        {"ACK", 0, 0},         {"CANCEL", 0, 0},
            {"OPTIONS", 0, 0},       {"BYE", 481, 0},       {"PRACK", 481, 0},
            {"NOTIFY", 481, 0},      {"INFO", 481, 0},      {"UPDATE", 481, 0},
            {"REFER", 603, 603},     {"REGISTER", 405, 0},  {"MESSAGE", 405, 405},
            {"SUBSCRIBE", 405, 405}, {"PUBLISH", 405, 405},
    };
    return answers;
}

int LinphoneRequestRules::methodRefusal(const QByteArray &method, bool inDialog)
{
    for (const MethodAnswer &answer : methodAnswers()) {
        if (method == answer.method)
            return inDialog ? answer.insideDialog : answer.outsideDialog;
    }
    return inDialog ? 0 : unknownMethod;
}

namespace {
bool taken(const LinphoneRequestRules::MethodAnswer &answer)
{
    return answer.outsideDialog != 405 && answer.insideDialog != 405;
}
} // namespace

QByteArray LinphoneRequestRules::allowedMethods()
{
    QByteArrayList methods;
    for (const MethodAnswer &answer : methodAnswers()) {
        if (taken(answer))
            methods.append(answer.method);
    }
    return methods.join(", ");
}

QByteArray LinphoneRequestRules::allowedOf(QByteArrayView methods)
{
    QByteArrayList kept;
    for (const QByteArray &listed : methods.toByteArray().split(',')) {
        const QByteArray method = listed.trimmed();
        for (const MethodAnswer &answer : methodAnswers()) {
            if (method == answer.method && taken(answer))
                kept.append(method);
        }
    }
    return kept.join(", ");
}

QString LinphoneRequestRules::methodRefusalReason(const QByteArray &method)
{
    if (method == "REFER")
        return QStringLiteral("the phone dials only what its user places, never a transfer a "
                              "far end asks for");
    return QString();
}

namespace {
QHostAddress hostAddress(QString text)
{
    if (text.startsWith(QLatin1Char('[')) && text.endsWith(QLatin1Char(']')))
        text = text.mid(1, text.size() - 2);
    return QHostAddress(text);
}

bool fromServer(const LinphoneRequestRules::Invite &invite,
                const std::function<bool(const QString &)> &isServer)
{
    // The stack writes the packet's source into "received" when the sent-by differs from it; a
    // "received" the sender wrote itself is kept only when its sent-by is its own address. So
    // with both present, either may be the source, and both must be the server's.
    if (invite.viaReceived.isEmpty())
        return isServer(invite.viaHost);
    if (!isServer(invite.viaReceived))
        return false;
    return hostAddress(invite.viaHost).isNull() || isServer(invite.viaHost);
}
} // namespace

int LinphoneRequestRules::inviteRefusal(const Invite &invite,
                                        const std::function<bool(const QString &)> &isServer,
                                        const QStringList &users)
{
    if (!fromServer(invite, isServer))
        return 403;
    if (!users.contains(invite.user))
        return 404;
    if (invite.longestAddress > longestAddressHeader)
        return 400;
    return 0;
}

QString LinphoneRequestRules::inviteRefusalReason(const Invite &invite, int status)
{
    switch (status) {
    case 403:
        return QStringLiteral("not sent by the server");
    case 404:
        return QStringLiteral("not addressed to this account");
    default:
        return QStringLiteral("an address header of %1 characters").arg(invite.longestAddress);
    }
}

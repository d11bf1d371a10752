#pragma once

#include <QString>

class SipAccount;

// The description of one registered account, as the registration status shows it.
struct SipEndpointInfo
{
    QString label;
    QString username;
    QString server;    // as stored, with the port when it has one
    QString transport; // as stored

    // The label, authUsername, whole server text and transport of the account.
    static SipEndpointInfo fromAccount(const SipAccount &account);

    // Four lines (label, SIP Username, SIP Server, プロトコル), each indented by two blanks,
    // with a placeholder for an empty value.
    QString describe() const;

    bool operator==(const SipEndpointInfo &other) const = default;
};

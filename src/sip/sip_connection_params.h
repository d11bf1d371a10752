#pragma once

#include "sip/sip_account_vocabulary.h"

#include <QString>

class SipAccount;

// The engine's view of one account, made by deriveConnection.
struct SipConnectionParams
{
    QString host;    // the account's serverHost
    int port = 5060; // the account's serverPortEffective
    TransportType transport = TransportType::udp;
    QString username; // the account's authUsername
    QString domain;   // the sipUri's part after "@", else the host

    bool operator==(const SipConnectionParams &other) const = default;
};

// The engine's view of the account: host and effective port of its server, its transport,
// its user name and the domain of its SIP URI (the host when the URI has no "@").
SipConnectionParams deriveConnection(const SipAccount &account);

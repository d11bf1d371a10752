#pragma once

#include "sip/sip_account_vocabulary.h"

#include <QString>

// The engine's view of one account, made by deriveConnection (sip/accounts/sip_account.h).
struct SipConnectionParams
{
    QString host;    // the account's serverHost
    int port = 5060; // the account's serverPortEffective
    TransportType transport = TransportType::udp;
    QString username; // the account's authUsername
    QString domain;   // the sipUri's part after "@", else the host

    bool operator==(const SipConnectionParams &other) const = default;
};

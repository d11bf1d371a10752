#pragma once

#include "sip/accounts/sip_account.h"
#include "sip/sync/remote_sip_account.h"
#include "sip/sync/sip_account_secret.h"

#include <QString>
#include <QStringList>

// A hub record with its plain credentials: what the sync turns into a local account.
class DecryptedRemoteAccount
{
public:
    DecryptedRemoteAccount(RemoteSipAccount remote, SipAccountSecret secret)
        : _remote(std::move(remote)), _secret(std::move(secret))
    { }

    const RemoteSipAccount &remote() const { return _remote; }
    const SipAccountSecret &secret() const { return _secret; }

    // The local account under `id`: every setting from the hub, origin org for an
    // organisation record and hub otherwise. Only a personal account keeps
    // `preserveSyncOptOut`.
    SipAccount toLocalAccount(const QString &id, bool preserveSyncOptOut = false) const;

    // The ids of the codec table, in the order received (repeats kept); nothing left gives
    // "PCMU/8000" alone.
    static QStringList normalizeCodecs(const QStringList &codecs);

private:
    RemoteSipAccount _remote;
    SipAccountSecret _secret;
};

/*
 * Works out which per-account preference keys a change to the account list leaves unused: keysOf
 * names an account's keys, leftBehind compares two lists, and forgetInMemory clears the in-memory
 * instance ids for those keys.
 */
#include "sip/accounts/account_preferences.h"

#include "sip/accounts/sip_account.h"
#include "sip/accounts/upstream_auth_prefs.h"
#include "sip/sip_connection_params.h"
#include "sip/sip_instance_id.h"

#include <QSet>

QStringList AccountPreferences::keysOf(const SipAccount &account)
{
    QStringList keys = UpstreamAuthPrefs::keysFor(UpstreamAuthPrefs::accountKey(account));
    // As the engine asks for it: the registration's user and domain.
    const SipConnectionParams connection = deriveConnection(account);
    keys.append(SipInstanceId::keyFor(connection.username, connection.domain));
    return keys;
}

QStringList AccountPreferences::leftBehind(const QList<SipAccount> &before,
                                           const QList<SipAccount> &after)
{
    QSet<QString> named;
    for (const SipAccount &account : after) {
        for (const QString &key : keysOf(account))
            named.insert(key);
    }
    QStringList left;
    for (const SipAccount &account : before) {
        for (const QString &key : keysOf(account)) {
            // A key still named by any remaining account stays: deleting one of two accounts with
            // the same user and domain keeps their shared instance-id key.
            if (!named.contains(key) && !left.contains(key))
                left.append(key);
        }
    }
    return left;
}

void AccountPreferences::forgetInMemory(const QStringList &keys)
{
    for (const QString &key : keys)
        SipInstanceId::forgetInMemory(key);
}

#pragma once

#include <QString>
#include <QStringList>

class SipAccount;

// Per-account settings asking the hub to register the account with its upstream provider by
// digest authentication, kept in preferences under "upstream_use_digest:", "upstream_realm:"
// and "upstream_active_digest:" followed by the account key. Never fails: readers give their
// defaults, writers swallow the failure. The keys go with the last stored account of their key
// (the account store removes them).
class UpstreamAuthPrefs
{
public:
    // authUsername "@" sipDomain, or the server host when sipDomain is empty.
    static QString accountKey(const SipAccount &account);

    static bool useDigest(const QString &key);
    static QString realm(const QString &key);
    // The hub's last push-registration answer said digest authentication is in use.
    static bool activeDigest(const QString &key);

    // Stores the flag, then the trimmed realm.
    static void save(const QString &key, const QString &realm, bool useDigest);
    static void setActiveDigest(const QString &key, bool active);

    // The preferences keys of the account key.
    static QStringList keysFor(const QString &key);
};

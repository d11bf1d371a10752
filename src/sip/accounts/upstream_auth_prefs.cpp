/*
 * Reads and writes per-account digest settings in the preferences store, each under a fixed prefix
 * followed by the key that accountKey builds. Readers fall back to false or an empty text when
 * nothing is stored, and writers log a failure together with the key instead of letting it escape.
 */
#include "sip/accounts/upstream_auth_prefs.h"

#include "sip/accounts/sip_account.h"
#include "utils/debug_logger.h"
#include "utils/error_text.h"
#include "utils/preference_keys.h"
#include "utils/preferences_store.h"

namespace {
// Called only from inside a catch block, so std::current_exception() is the failure being handled.
void logWriteFailure(const QString &key)
{
    DebugLogger::instance().log(QStringLiteral("UpstreamAuthPrefs: 設定の保存に失敗 key=") + key,
                                errorText(std::current_exception()));
}
} // namespace

QString UpstreamAuthPrefs::accountKey(const SipAccount &account)
{
    // Example: auth user "100" with an empty SIP domain and server host "h1" gives "100@h1"; with
    // domain "d1" it gives "100@d1".
    const QString domain =
            account.sipDomain().isEmpty() ? account.serverHost() : account.sipDomain();
    return account.authUsername() + QLatin1Char('@') + domain;
}

bool UpstreamAuthPrefs::useDigest(const QString &key)
{
    return PreferencesStore::getBool(PreferenceKeys::upstreamUseDigestPrefix + key).value_or(false);
}

QString UpstreamAuthPrefs::realm(const QString &key)
{
    return PreferencesStore::getString(PreferenceKeys::upstreamRealmPrefix + key)
            .value_or(QString());
}

bool UpstreamAuthPrefs::activeDigest(const QString &key)
{
    return PreferencesStore::getBool(PreferenceKeys::upstreamActiveDigestPrefix + key)
            .value_or(false);
}

void UpstreamAuthPrefs::save(const QString &key, const QString &realm, bool useDigest)
{
    // Both writes share one try, so if the flag write throws, the realm is not written; if the
    // realm write throws, the new flag stays stored.
    try {
        PreferencesStore::setBool(PreferenceKeys::upstreamUseDigestPrefix + key, useDigest);
        PreferencesStore::setString(PreferenceKeys::upstreamRealmPrefix + key, realm.trimmed());
    } catch (...) {
        logWriteFailure(key);
    }
}

void UpstreamAuthPrefs::setActiveDigest(const QString &key, bool active)
{
    try {
        PreferencesStore::setBool(PreferenceKeys::upstreamActiveDigestPrefix + key, active);
    } catch (...) {
        logWriteFailure(key);
    }
}

QStringList UpstreamAuthPrefs::keysFor(const QString &key)
{
    // The same three prefixes that the readers and writers use, in the same order.
    return {PreferenceKeys::upstreamUseDigestPrefix + key,
            PreferenceKeys::upstreamRealmPrefix + key,
            PreferenceKeys::upstreamActiveDigestPrefix + key};
}

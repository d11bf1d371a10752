/*
 * Gives each account a stable instance id kept in the preferences, with a per-run in-memory map as
 * the fallback when storing fails. forAccount looks under keyFor's key, accepts a stored value
 * only if it parses as a UUID, and otherwise reuses the id held in memory or makes a new one. It
 * then tries to store that id and drops the memory copy once the store succeeds. forgetInMemory
 * clears the map entry for one key.
 */
#include "sip/sip_instance_id.h"

#include "utils/debug_logger.h"
#include "utils/preference_keys.h"
#include "utils/preferences_store.h"

#include <QHash>
#include <QUuid>

namespace SipInstanceId {

namespace {

// Ids made in this run that the preferences did not take.
QHash<QString, QString> &heldInMemory()
{
    static QHash<QString, QString> ids;
    return ids;
}

} // namespace

QString keyFor(const QString &username, const QString &domain)
{
    return QString(PreferenceKeys::sipInstanceIdPrefix) + username.trimmed() + QLatin1Char('@')
            + domain.trimmed().toLower();
}

void forgetInMemory(const QString &key)
{
    heldInMemory().remove(key);
}

std::optional<QString> forAccount(const QString &username, const QString &domain)
{
    if (!PreferencesStore::isOpen())
        return std::nullopt;
    const QString key = keyFor(username, domain);
    if (const std::optional<QString> stored = PreferencesStore::getString(key)) {
        const QUuid uuid = QUuid::fromString(*stored);
        // A stored value that is not a UUID falls through and is overwritten below. A valid one is
        // rewritten without braces.
        if (!uuid.isNull())
            return uuid.toString(QUuid::WithoutBraces);
    }
    // The one made earlier in this run, stored now if the preferences take it.
    const bool madeEarlier = heldInMemory().contains(key);
    const QString id = madeEarlier ? heldInMemory().value(key)
                                   : QUuid::createUuid().toString(QUuid::WithoutBraces);
    try {
        PreferencesStore::setString(key, id);
        // Once the preferences hold the id, the memory copy is dropped, so later calls read it
        // from the store.
        heldInMemory().remove(key);
    } catch (const PreferencesError &error) {
        // Only the first failure for a key is logged; later retries that fail again keep the same
        // id silently.
        if (!madeEarlier)
            DebugLogger::instance().log(
                    QStringLiteral("SipInstanceId.forAccount: 端末 ID "
                                   "を保存できませんでした（この起動の間はメモリに保持する）"),
                    QString::fromUtf8(error.what()));
        heldInMemory().insert(key, id);
    }
    return id;
}

} // namespace SipInstanceId

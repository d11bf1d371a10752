#include "sip/sip_instance_id.h"

#include "utils/debug_logger.h"
#include "utils/preference_keys.h"
#include "utils/preferences_store.h"

#include <QUuid>

namespace SipInstanceId {

std::optional<QString> forAccount(const QString &username, const QString &domain)
{
    if (!PreferencesStore::isOpen())
        return std::nullopt;
    const QString key = QString(PreferenceKeys::sipInstanceIdPrefix) + username.trimmed()
            + QLatin1Char('@') + domain.trimmed().toLower();
    if (const std::optional<QString> stored = PreferencesStore::getString(key)) {
        const QUuid uuid = QUuid::fromString(*stored);
        if (!uuid.isNull())
            return uuid.toString(QUuid::WithoutBraces);
    }
    const QString made = QUuid::createUuid().toString(QUuid::WithoutBraces);
    try {
        PreferencesStore::setString(key, made);
    } catch (const PreferencesError &error) {
        DebugLogger::instance().log(
                QStringLiteral("SipInstanceId.forAccount: 端末 ID "
                               "を保存できませんでした（この起動の間だけ使う）"),
                QString::fromUtf8(error.what()));
    }
    return made;
}

} // namespace SipInstanceId

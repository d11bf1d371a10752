#include "sip/sync/remote_sip_account.h"

#include "utils/json_fields.h"
#include "utils/loose_json.h"

#include <QJsonArray>

#include <cmath>
#include <stdexcept>

namespace {

QString text(const QJsonObject &json, const QString &key, const QString &fallback = QString())
{
    return JsonFields::text(json, key).value_or(fallback);
}

// A whole number of `key`; a fraction is the wrong type, as is any other value.
std::optional<int> wholeNumber(const QJsonObject &json, const QString &key)
{
    const std::optional<double> value = JsonFields::number(json, key);
    if (value && std::trunc(*value) != *value)
        throw JsonFields::typeError(key, "an integer");
    return JsonFields::int32(json, key);
}

// Keys of the older encrypted record format: read only so that a value of the wrong type
// still fails the record.
void checkLegacySecretKeys(const QJsonObject &json)
{
    for (const char *key : {"secret_ciphertext", "secret_salt", "secret_iv"})
        JsonFields::text(json, QLatin1String(key));
    wholeNumber(json, QStringLiteral("enc_version"));
}

} // namespace

RemoteSipAccount RemoteSipAccount::fromJson(const QJsonObject &json)
{
    const QJsonValue syncId = json.value(QStringLiteral("sync_id"));
    if (syncId.isUndefined() || syncId.isNull())
        throw std::runtime_error("type error: \"sync_id\" is missing");
    Fields f;
    f.syncId = text(json, QStringLiteral("sync_id"));
    f.label = text(json, QStringLiteral("label"));
    f.displayName = text(json, QStringLiteral("display_name"));
    f.server = text(json, QStringLiteral("server"));
    f.port = JsonFields::int32(json, QStringLiteral("port"));
    f.sipDomain = text(json, QStringLiteral("sip_domain"));
    f.transport = text(json, QStringLiteral("transport"), QStringLiteral("udp"));
    f.advanced = AdvancedSettings::fromHubJson(json);
    f.origin = text(json, QStringLiteral("origin"), QStringLiteral("self"));
    // A missing or unreadable time is the epoch's first instant, so that a record the hub never
    // dated compares equal to the stored copy of itself instead of replacing it at every sync.
    f.updatedAt = LooseJson::isoTime(json.value(QStringLiteral("updated_at")))
                          .value_or(QDateTime::fromMSecsSinceEpoch(0, Qt::UTC));
    f.isPbxExtension = JsonFields::flag(json, QStringLiteral("is_pbx_extension"));
    f.callerIdPrefixGroupId =
            LooseJson::integer(json.value(QStringLiteral("caller_id_prefix_group_id")));
    const QJsonObject credentials = json.value(QStringLiteral("credentials")).toObject();
    f.credentialsUsername = JsonFields::text(credentials, QStringLiteral("username"));
    f.credentialsPassword = JsonFields::text(credentials, QStringLiteral("password"));
    checkLegacySecretKeys(json);
    return RemoteSipAccount(std::move(f));
}

bool RemoteSipAccount::hasPlainCredentials() const
{
    return _f.credentialsUsername && !_f.credentialsUsername->isEmpty() && _f.credentialsPassword;
}

QString RemoteSipAccount::serverWithPort() const
{
    if (!_f.port || _f.server.contains(QLatin1Char(':')))
        return _f.server;
    return _f.server + QLatin1Char(':') + QString::number(*_f.port);
}

/*
 * Reads a quota from JSON, keeping only its "over" flag.
 */
#include "chat/models/storage_quota.h"

#include "utils/json_fields.h"

StorageQuota StorageQuota::fromJson(const QJsonObject &json)
{
    return StorageQuota(JsonFields::flag(json, QStringLiteral("over")));
}

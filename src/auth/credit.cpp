/*
 * Builds a Credit from a hub JSON object; a missing or null "used" or "cap" reads as zero, and a
 * missing flag reads as false.
 */
#include "auth/credit.h"

#include "utils/json_fields.h"

Credit Credit::fromJson(const QJsonObject &json)
{
    return Credit(JsonFields::flag(json, QStringLiteral("over")),
                  JsonFields::flag(json, QStringLiteral("near")),
                  JsonFields::integer(json, QStringLiteral("used")).value_or(0),
                  JsonFields::integer(json, QStringLiteral("cap")).value_or(0));
}

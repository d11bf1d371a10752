/*
 * Builds an OrganizationMember from one member object from the hub: the id is required, and the
 * contact details are kept only when they are given.
 */
#include "chat/models/organization_member.h"

#include "chat/models/chat_json.h"

OrganizationMember OrganizationMember::fromJson(const QJsonObject &json)
{
    return OrganizationMember(ChatJson::requiredInteger(json, QStringLiteral("id")),
                              JsonFields::text(json, QStringLiteral("name")).value_or(QString()),
                              JsonFields::text(json, QStringLiteral("email")),
                              JsonFields::text(json, QStringLiteral("phone_number")));
}

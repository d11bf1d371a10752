/*
 * Builds a TamselMembership from the organisation JSON by reading the top-level flag and then each
 * nested object in turn. A nested object that is absent leaves its fields empty, or the credit
 * default-constructed, and does not cause a failure.
 */
#include "auth/tamsel_membership.h"

#include "utils/json_fields.h"

TamselMembership TamselMembership::fromJson(const QJsonObject &json)
{
    using namespace JsonFields;
    TamselMembership membership;
    membership._belongsToOrganization = flag(json, QStringLiteral("belongs_to_organization"));
    // The id and name are read only from inside "organization". That object being present does not
    // by itself set belongsToOrganization.
    if (const auto organization = object(json, QStringLiteral("organization"))) {
        membership._organizationId = integer(*organization, QStringLiteral("id"));
        membership._organizationName = text(*organization, QStringLiteral("name"));
    }
    if (const auto user = object(json, QStringLiteral("user")))
        membership._userName = text(*user, QStringLiteral("name"));
    if (const auto group = object(json, QStringLiteral("user_group")))
        membership._userGroupName = text(*group, QStringLiteral("name"));
    if (const auto credit = object(json, QStringLiteral("credit")))
        membership._credit = Credit::fromJson(*credit);
    return membership;
}

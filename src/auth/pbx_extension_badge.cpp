/*
 * Chooses the badge for the organisation's extension from a registration picture, and turns each
 * badge into its tooltip text or its fixed name from badgeNames.
 */
#include "auth/pbx_extension_badge.h"

#include "utils/name_table.h"

namespace {

constexpr auto badgeNames = nameTable<PbxExtensionBadge>({
        {PbxExtensionBadge::registered, "registered"},
        {PbxExtensionBadge::onDemand, "onDemand"},
        {PbxExtensionBadge::notRegistered, "notRegistered"},
});

} // namespace

PbxExtensionBadge resolvePbxExtensionBadge(const QString &extensionLabel,
                                           const PbxRegistrationPicture &picture)
{
    // The active account counts only when a label exists, matches the extension's label and its
    // registration stands; an absent activeLabel never matches.
    const bool activeIsExtension = picture.activeLabel && *picture.activeLabel == extensionLabel
            && picture.activeRegistered;
    // A dual registration wins even when the active account is another one.
    if (activeIsExtension || picture.dualRegistered)
        return PbxExtensionBadge::registered;
    // onDemand is reached only when neither registration applies.
    if (picture.orgStatus == OrgEndpointStatus::onDemand)
        return PbxExtensionBadge::onDemand;
    return PbxExtensionBadge::notRegistered;
}

QString pbxExtensionBadgeTooltip(PbxExtensionBadge badge)
{
    switch (badge) {
    case PbxExtensionBadge::registered:
        return QStringLiteral("登録済み");
    case PbxExtensionBadge::onDemand:
        return QStringLiteral("常時登録は不要です（ルーム通話の発信時のみ登録します）");
    case PbxExtensionBadge::notRegistered:
        break;
    }
    return QStringLiteral("未登録");
}

QString pbxExtensionBadgeName(PbxExtensionBadge badge)
{
    return badgeNames.nameOf(badge);
}

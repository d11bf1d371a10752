#pragma once

#include "sip/accounts/org_endpoint_status.h"

#include <QString>

#include <optional>

// What the account screen shows for the organisation's PBX extension.
enum class PbxExtensionBadge { registered, onDemand, notRegistered };

// The registration picture the badge is chosen from.
struct PbxRegistrationPicture
{
    std::optional<QString> activeLabel; // label of the active (primary) account, when one is
    bool activeRegistered = false;      // the primary registration stands
    bool dualRegistered = false;        // the extension is registered beside the active account
    OrgEndpointStatus orgStatus = OrgEndpointStatus::notProvisioned;
};

// registered: the extension (by its label) is the active account and registered, or it is
// dual-registered; onDemand: otherwise, when the organisation status says so; notRegistered in
// every other case.
PbxExtensionBadge resolvePbxExtensionBadge(const QString &extensionLabel,
                                           const PbxRegistrationPicture &picture);

// "登録済み", "常時登録は不要です（…）" or "未登録".
QString pbxExtensionBadgeTooltip(PbxExtensionBadge badge);
// "registered", "onDemand" or "notRegistered".
QString pbxExtensionBadgeName(PbxExtensionBadge badge);

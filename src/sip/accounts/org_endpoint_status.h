/*
 * Lists the states the organisation's extension can be in, and pairs each state with a fixed name
 * in a compile-time table that orgEndpointStatusName reads.
 */
#pragma once

#include "utils/name_table.h"

#include <QString>

// The state of the organisation's extension as the app sees it.
enum class OrgEndpointStatus {
    notProvisioned,
    activeItself,
    dualRegistered,
    onDemand,
    notRegistered,
    provisionedStateUnknown,
};

// Each of the six enumerators has one entry, and its text matches the identifier.
inline constexpr auto orgEndpointStatusNames = nameTable<OrgEndpointStatus>({
        {OrgEndpointStatus::notProvisioned, "notProvisioned"},
        {OrgEndpointStatus::activeItself, "activeItself"},
        {OrgEndpointStatus::dualRegistered, "dualRegistered"},
        {OrgEndpointStatus::onDemand, "onDemand"},
        {OrgEndpointStatus::notRegistered, "notRegistered"},
        {OrgEndpointStatus::provisionedStateUnknown, "provisionedStateUnknown"},
});

QString orgEndpointStatusName(OrgEndpointStatus status);

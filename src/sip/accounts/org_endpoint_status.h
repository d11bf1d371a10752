#pragma once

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

QString orgEndpointStatusName(OrgEndpointStatus status);

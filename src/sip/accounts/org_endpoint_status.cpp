#include "sip/accounts/org_endpoint_status.h"

QString orgEndpointStatusName(OrgEndpointStatus status)
{
    switch (status) {
    case OrgEndpointStatus::notProvisioned:
        return QStringLiteral("notProvisioned");
    case OrgEndpointStatus::activeItself:
        return QStringLiteral("activeItself");
    case OrgEndpointStatus::dualRegistered:
        return QStringLiteral("dualRegistered");
    case OrgEndpointStatus::onDemand:
        return QStringLiteral("onDemand");
    case OrgEndpointStatus::notRegistered:
        return QStringLiteral("notRegistered");
    case OrgEndpointStatus::provisionedStateUnknown:
        return QStringLiteral("provisionedStateUnknown");
    }
    return QString();
}

/*
 * Turns a status into its name through the header's name table.
 */
#include "sip/accounts/org_endpoint_status.h"

QString orgEndpointStatusName(OrgEndpointStatus status)
{
    return orgEndpointStatusNames.nameOf(status);
}

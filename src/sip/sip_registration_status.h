#pragma once

#include "sip/org_endpoint_status.h"

// The app-wide picture of the SIP registrations. It notifies nobody: readers read it when they
// need it.
class SipRegistrationStatus
{
public:
    static OrgEndpointStatus orgStatus();
    static bool orgEvaluated();
    static bool dualRegistered() { return orgStatus() == OrgEndpointStatus::dualRegistered; }

    // The organisation part returns to its unevaluated state.
    static void clearOrg();
};

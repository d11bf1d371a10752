/*
 * Holds the organisation registration status in a function-local static that readers poll.
 * clearOrg resets it to notProvisioned and unevaluated and logs that reset.
 */
#include "sip/sip_registration_status.h"

#include "utils/debug_logger.h"

namespace {
struct OrgPart
{
    OrgEndpointStatus status = OrgEndpointStatus::notProvisioned;
    bool evaluated = false;
};

OrgPart &org()
{
    static OrgPart part;
    return part;
}
} // namespace

OrgEndpointStatus SipRegistrationStatus::orgStatus() { return org().status; }
bool SipRegistrationStatus::orgEvaluated() { return org().evaluated; }

void SipRegistrationStatus::clearOrg()
{
    org() = OrgPart{};
    DebugLogger::instance().log(QStringLiteral("[org-status] clearOrg: reset to unevaluated (notProvisioned)"));
}

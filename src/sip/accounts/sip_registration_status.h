#pragma once

#include "sip/accounts/org_endpoint_status.h"
#include "sip/accounts/sip_account.h"
#include "sip/accounts/sip_endpoint_info.h"
#include "sip/sip_event.h"

#include <QList>
#include <QString>

#include <optional>

// The app-wide picture of the SIP registrations: the active (primary) account with its
// registration state and failure reason, and the organisation's extension with its status.
// Plain static values; it notifies nobody: readers read it when they need it.
//
// The organisation part is unevaluated at start and after clearOrg (notProvisioned, no
// endpoint), presumed after refreshOrgPresenceIfNeeded, and evaluated after updateOrg; once
// evaluated, refreshOrgPresenceIfNeeded changes nothing until clearOrg.
class SipRegistrationStatus
{
public:
    static RegistrationState state();
    static QString failReason();
    static std::optional<SipEndpointInfo> active();
    static OrgEndpointStatus orgStatus();
    static std::optional<SipEndpointInfo> orgEndpoint();
    static bool orgEvaluated();
    static bool dualRegistered() { return orgStatus() == OrgEndpointStatus::dualRegistered; }

    // The phone screen's writes of the primary part.
    static void setState(RegistrationState state);
    static void setFailReason(const QString &reason);
    // None when no account is active.
    static void setActive(const std::optional<SipEndpointInfo> &active);

    // Each argument that is given replaces its field; the others stay. No log line.
    static void updateActive(const std::optional<SipAccount> &account = std::nullopt,
                             std::optional<RegistrationState> state = std::nullopt,
                             const std::optional<QString> &failReason = std::nullopt);
    // The phone screen's real evaluation of the extension; marks the organisation part
    // evaluated.
    static void updateOrg(const std::optional<SipAccount> &account, OrgEndpointStatus status);
    // The organisation part returns to its unevaluated state.
    static void clearOrg();
    // While unevaluated: presumes provisionedStateUnknown when the accounts hold an
    // extension, else notProvisioned.
    static void refreshOrgPresenceIfNeeded(const QList<SipAccount> &accounts);

    // The multi-line picture attached to feedback reports.
    static QString summary();

    // Tests start each case from the start values.
    static void resetForTest();
};

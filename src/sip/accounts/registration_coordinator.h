#pragma once

#include "sip/accounts/org_endpoint_status.h"
#include "sip/accounts/sip_account.h"
#include "sip/sip_client.h"
#include "variant/app_variant.h"

#include <QList>
#include <QString>

#include <qcorotask.h>

#include <memory>
#include <optional>

// Keeps the organisation's extension registered as a secondary account beside the primary
// one, re-registers it for a room call and clears it afterwards, and chooses the account a
// room call leaves through. One per phone screen; every engine step runs on the registration
// chain. Its record lives in shared state, so a task still queued on the chain when the
// coordinator goes away finishes safely.
class RegistrationCoordinator
{
public:
    explicit RegistrationCoordinator(SipClient client = SipClient());

    // The secondary registration held: the extension's account id, and its signature (id,
    // "|", transport name, "|", host ":" port). None when nothing is registered.
    std::optional<QString> registeredOrgId() const;
    std::optional<QString> registrationSignature() const;

    // Registers the extension (selectHubOrgAccount without a hub host) unless `selected` is the
    // extension itself, after unregistering a stale one. A no-op, without the chain, when the
    // extension registered is the same and registers alike (registersAlike: its connection,
    // credentials, display name and every technical setting), so that a synced change of any of
    // them reaches the registrar. Engine failures of
    // ensureInitialized and registerAccount reach the caller; nothing is remembered then.
    QCoro::Task<> ensureOrgRegistered(QList<SipAccount> accounts,
                                      std::optional<SipAccount> selected, QString userAgent);
    // Forgets the registration without an engine call, then ensureOrgRegistered: an extension
    // is always registered anew.
    QCoro::Task<> reregisterOrg(QList<SipAccount> accounts, std::optional<SipAccount> selected,
                                QString userAgent);
    // Unregisters the held extension on the chain (a failure is logged and swallowed).
    QCoro::Task<> clearOrgRegistration();
    // After SipClient::unregister, or when the network came back: forget the registration so
    // that the next ensureOrgRegistered registers it anew. No engine call, no log line.
    void onGlobalUnregister();
    // The owner has ended: chain tasks of this coordinator that have not started yet register
    // nothing when their turn comes.
    void dispose();

    // The phone screen's step for the extension after it registered `active` (or found none
    // active). The chat flavour co-registers the extension through ensureOrgRegistered; the
    // phone flavour registers nothing, as it registers the extension on demand for a room call
    // (reregisterOrg, then clearOrgRegistration). Then records the extension's status with
    // SipRegistrationStatus::updateOrg. A failure of the co-registration reaches the caller and
    // records nothing.
    QCoro::Task<> ensureOrgForFlavour(AppVariant::Value flavour, QList<SipAccount> accounts,
                                      std::optional<SipAccount> active, QString userAgent);
    // The extension's status as that step records it. `coRegistered`: the coordinator holds
    // a secondary registration.
    static OrgEndpointStatus orgStatusFor(AppVariant::Value flavour,
                                          const std::optional<SipAccount> &org,
                                          const std::optional<SipAccount> &active,
                                          bool coRegistered);

    // The account id a room call goes through (the extension's), or none for the primary
    // account's route (not a room call, no extension, or the extension is `selected`).
    std::optional<QString> outboundAccountId(const QList<SipAccount> &accounts,
                                             const std::optional<QString> &hubHost, bool isRoomCall,
                                             const std::optional<SipAccount> &selected) const;

    // The signature a registration of this account would have.
    static QString signatureOf(const SipAccount &account);

    struct State
    {
        std::optional<QString> registeredOrgId;
        std::optional<QString> registrationSignature;
        // The extension as it was registered.
        std::optional<SipAccount> registered;
        bool disposed = false;
    };

private:
    SipClient _client;
    std::shared_ptr<State> _state;
};

/*
 * Reads one personal record back from the hub and checks whether it matches a local account. `of`
 * fetches the whole personal list and searches it; holds rebuilds a local account from the record
 * and compares push payloads.
 */
#include "sip/sync/hub_account_read_back.h"

#include "sip/sync/decrypted_remote_account.h"
#include "sip/sync/sip_account_sync_api.h"
#include "sip/sync/sip_account_sync_coordinator.h"
#include "utils/ordered_json_object.h"

QCoro::Task<HubAccountReadBack> HubAccountReadBack::of(QString syncId)
{
    const SipAccountSyncFetchResult fetched =
            co_await SipAccountSyncApi::fetchPersonal(std::nullopt);
    HubAccountReadBack readBack;
    if (fetched.status != SipAccountSyncStatus::ok)
        co_return readBack;
    // Once the list has been read, a missing syncId means gone. Any non-ok fetch status returned
    // above leaves the state notKnown.
    readBack.state = State::gone;
    for (const RemoteSipAccount &record : fetched.accounts) {
        if (record.syncId() == syncId) {
            readBack.state = State::held;
            readBack.record = record;
            break;
        }
    }
    co_return readBack;
}

bool HubAccountReadBack::holds(const SipAccount &account) const
{
    // A record with no plain credentials can never count as holding the account.
    if (!record || !record->hasPlainCredentials())
        return false;
    const SipAccount held =
            DecryptedRemoteAccount(*record, SipAccountSyncCoordinator::plainSecret(*record))
                    .toLocalAccount(account.id());
    // Only the settings the push payload carries are compared. The local id is passed in so that
    // the id cannot make the two differ.
    return SipAccountSyncCoordinator::buildPushPayload(held)
            == SipAccountSyncCoordinator::buildPushPayload(account);
}

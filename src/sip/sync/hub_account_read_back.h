#pragma once

#include "sip/accounts/sip_account.h"
#include "sip/sync/remote_sip_account.h"

#include <QString>

#include <qcorotask.h>

#include <optional>

// What the hub holds of one personal account, read back after a change whose outcome is not
// known (an edit, a deletion): its record, none when the list no longer has it, or nothing known
// when the list could not be read.
struct HubAccountReadBack
{
    enum class State { held, gone, notKnown };
    State state = State::notKnown;
    std::optional<RemoteSipAccount> record;

    // The hub's personal list, whole (no ETag), searched for `syncId`.
    static QCoro::Task<HubAccountReadBack> of(QString syncId);
    // Whether the record holds every setting that saving `account` sends (its payload), so that
    // the change it carried is the hub's now.
    bool holds(const SipAccount &account) const;
};

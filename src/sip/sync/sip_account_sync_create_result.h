#pragma once

#include "sip/sync/remote_sip_account.h"
#include "utils/name_table.h"

#include <QString>

#include <exception>
#include <optional>

// The outcome of a create or an update. Screens show the value's name to the user.
enum class SipAccountSyncCreateStatus { ok, forbidden, validation, unauthenticated, error };

inline constexpr auto sipAccountSyncCreateStatusNames = nameTable<SipAccountSyncCreateStatus>({
        {SipAccountSyncCreateStatus::ok, "ok"},
        {SipAccountSyncCreateStatus::forbidden, "forbidden"},
        {SipAccountSyncCreateStatus::validation, "validation"},
        {SipAccountSyncCreateStatus::unauthenticated, "unauthenticated"},
        {SipAccountSyncCreateStatus::error, "error"},
});

// What create or update gave: the record the hub returned with `ok`, the status and body of an
// unexpected answer, the hub's body with `validation`, the failure text with `error`.
struct SipAccountSyncCreateResult
{
    SipAccountSyncCreateStatus status = SipAccountSyncCreateStatus::error;
    std::optional<RemoteSipAccount> sipAccount;
    std::optional<int> httpStatus;
    std::optional<QString> message;
    // What failed when the request did not complete (network, TLS, an answer too large).
    std::exception_ptr transportFailure;
};

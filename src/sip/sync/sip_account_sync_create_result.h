#pragma once

#include "sip/sync/remote_sip_account.h"
#include "utils/name_table.h"
#include "utils/network_exception.h"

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

    // Whether the hub may hold what was sent. Only a refusal proves that it does not: no token
    // (nothing was sent), a 4xx other than 408, or a request that never left. A time-out, a cut
    // connection, a 408 or 5xx (from something in front of a hub that stored it) and a success
    // whose body cannot be read prove nothing.
    bool mayHaveBeenStored() const
    {
        switch (status) {
        case SipAccountSyncCreateStatus::ok:
            return true;
        case SipAccountSyncCreateStatus::forbidden:
        case SipAccountSyncCreateStatus::validation:
        case SipAccountSyncCreateStatus::unauthenticated:
            return false;
        case SipAccountSyncCreateStatus::error:
            break;
        }
        if (transportFailure) {
            try {
                std::rethrow_exception(transportFailure);
            } catch (const NetworkException &failure) {
                return !failure.neverSent();
            } catch (...) {
                return true;
            }
        }
        if (httpStatus)
            return !(*httpStatus >= 400 && *httpStatus < 500 && *httpStatus != 408);
        return true;
    }
};

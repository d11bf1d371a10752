#pragma once

#include "utils/hub_refusal.h"

#include <QString>

#include <exception>
#include <optional>

// What a delete gave: ok, or not with the text that says why.
struct SipAccountSyncDeleteResult
{
    std::optional<QString> error;
    bool ok = false;
    // What failed when the request did not complete (network, TLS, an answer too large).
    std::exception_ptr transportFailure;
    // The status of an answer that refused or failed it.
    std::optional<int> httpStatus;

    // Whether the hub may have deleted the record although the delete failed: only a refusal
    // (no token, a 4xx other than 408, a request that never left) proves that it did not.
    bool mayHaveDeleted() const
    {
        if (ok)
            return true;
        if (transportFailure)
            return !provesHubRefusal(transportFailure);
        return httpStatus && !statusProvesRefusal(*httpStatus);
    }
};

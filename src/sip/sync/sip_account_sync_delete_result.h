#pragma once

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
};

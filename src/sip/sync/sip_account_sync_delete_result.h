#pragma once

#include <QString>

#include <optional>

// What a delete gave: ok, or not with the text that says why.
struct SipAccountSyncDeleteResult
{
    std::optional<QString> error;
    bool ok = false;
};

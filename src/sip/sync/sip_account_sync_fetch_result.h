#pragma once

#include "sip/sync/remote_sip_account.h"

#include <QList>
#include <QString>

#include <exception>
#include <optional>

enum class SipAccountSyncStatus { ok, notModified, forbidden, unauthenticated, error };

// The outcome of one list fetch of the account sync: the records only with `ok`, the
// response's ETag with `ok` and `notModified`, the status and body of an unexpected answer,
// and a message with `error`.
struct SipAccountSyncFetchResult
{
    SipAccountSyncStatus status = SipAccountSyncStatus::error;
    QList<RemoteSipAccount> accounts;
    std::optional<QString> etag;
    std::optional<int> httpStatus;
    std::optional<QString> message;
    // What failed when the request did not complete (network, TLS, an answer too large).
    std::exception_ptr transportFailure;
};

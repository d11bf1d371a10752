#pragma once

#include "sip/caller_id_prefix/caller_id_prefix.h"

#include <QList>
#include <QString>

#include <qcorotask.h>

#include <optional>

class HubHttp;

enum class CallerIdPrefixFetchStatus { ok, notModified, unauthenticated, error };

// What one fetch of the organisation's prefixes gave: the list only with `ok`, the response's
// ETag whenever the hub answered with one.
struct CallerIdPrefixFetchResult
{
    CallerIdPrefixFetchStatus status = CallerIdPrefixFetchStatus::error;
    QList<CallerIdPrefix> prefixes;
    std::optional<QString> etag;
};

// The hub's list of the organisation's caller-ID prefixes (GET
// /api/me/organization/callerid-prefixes), asked with "If-None-Match" when an ETag is given.
class CallerIdPrefixApi
{
public:
    static constexpr const char *path = "/api/me/organization/callerid-prefixes";

    // Never throws: without a session token it asks nothing and answers `unauthenticated`; a
    // 304 is `notModified`, a 401 `unauthenticated`, a 200 with a "prefixes" list `ok` (prefixes
    // that cannot be read are left out), and everything else `error` (logged).
    static QCoro::Task<CallerIdPrefixFetchResult> fetch(std::optional<QString> storedEtag);

private:
    static HubHttp &_http();
};

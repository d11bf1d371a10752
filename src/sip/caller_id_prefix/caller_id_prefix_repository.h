#pragma once

#include "sip/caller_id_prefix/caller_id_prefix.h"

#include <QList>

#include <qcorotask.h>

// The organisation's caller-ID prefixes as last fetched, cached in preferences with their ETag
// and sorted by sort order. A refresh that asks the hub shows "発信プレフィックス" in the sync
// status list while it runs (one without a login asks nothing and shows nothing); only a new
// list from the hub replaces the cache. Like the directory, the cache belongs to the signed-in
// user: a logout and a login as someone else clear it.
class CallerIdPrefixRepository
{
public:
    static constexpr const char *syncLabel = "発信プレフィックス";

    // Asks the hub and answers the new list, or the cached one when the hub's list is unchanged
    // or could not be fetched. The stored ETag is sent only while the cache holds a readable,
    // non-empty list: an answer "not modified" must leave the user with prefixes.
    static QCoro::Task<QList<CallerIdPrefix>> refresh();
    static QCoro::Task<QList<CallerIdPrefix>> loadCached();
    // Forgets the cached list and its ETag.
    static void clear();
};

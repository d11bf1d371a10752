#pragma once

#include "sip/directory/directory_entry.h"

#include <QList>
#include <QString>

#include <qcorotask.h>

#include <optional>

class HubHttp;

// The outcome of one directory request.
enum class DirectoryFetchStatus { ok, notModified, forbidden, unauthenticated, error };

struct DirectoryFetchResult
{
    DirectoryFetchStatus status = DirectoryFetchStatus::error;
    QList<DirectoryEntry> entries; // empty unless the status is ok
    std::optional<QString> etag;   // the answer's ETag header as sent
};

// The hub's organisation directory: one conditional GET. Every failure is a status; nothing
// is thrown.
class DirectoryApi
{
public:
    static constexpr const char *path = "/api/me/organization/directory";

    // Without a token: unauthenticated, and nothing is sent. A present, non-empty `etag` goes
    // out as "If-None-Match".
    static QCoro::Task<DirectoryFetchResult> fetch(std::optional<QString> etag);

private:
    static HubHttp &_http();
};

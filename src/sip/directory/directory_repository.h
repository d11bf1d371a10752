#pragma once

#include "sip/directory/directory_entry.h"

#include <QList>
#include <QString>

#include <qcorotask.h>

#include <optional>

// The outcome of a refresh.
enum class DirectorySyncStatus { ok, notModified, forbidden, unauthenticated, error };

struct DirectorySyncOutcome
{
    DirectorySyncStatus status = DirectorySyncStatus::error;
    QList<DirectoryEntry> entries; // what the reader should show
};

// The organisation directory kept in preferences with the ETag it came with, so that a refresh
// asks the hub only for a changed list. The cache belongs to the signed-in user: a logout, a
// login as someone else and a forbidden answer clear it. Nothing here throws.
class DirectoryRepository
{
public:
    // The cached entries in the hub's order; empty when there are none or they cannot be read.
    static QList<DirectoryEntry> loadCached();
    // Asks the hub with the stored ETag and updates the cache as the answer says: a new list
    // replaces it, not-modified and failures keep it, forbidden clears it. Entries are the new
    // list for ok, the cached list for not-modified, unauthenticated and error, and none for
    // forbidden.
    static QCoro::Task<DirectorySyncOutcome> refresh();
    // Forgets the cached list and its ETag.
    static void clear();

private:
    static void _save(const QList<DirectoryEntry> &entries, const std::optional<QString> &etag);
};

#pragma once

// The one-time migration of the cached hub lists: older caches lose their ETags and the cached
// caller-ID prefixes so that the next fetch of each list is a full one.
class CacheSchema
{
public:
    static constexpr int currentVersion = 3;

    static void migrate();
};

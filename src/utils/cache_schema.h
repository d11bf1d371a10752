#pragma once

// The one-time migration of the cached hub lists: older caches lose their ETags and the cached
// caller-ID prefixes so that the next fetch of each list is a full one.
class CacheSchema
{
public:
    static constexpr int currentVersion = 3;

    // An empty store is a first start: nothing is cached, nothing is dropped and nothing is
    // written, since the write waits for the disk and the first frame should not.
    static void migrate();
    // Stamps a store that has no version yet (a first start's) with the current one.
    static void stampNewStore();
};

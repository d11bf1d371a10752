#pragma once

#include <qcorotask.h>

// One run of the staged SIP-account sync with the hub. The stages come with the account-sync
// work; until then a run has nothing to do.
class SipAccountSyncCoordinator
{
public:
    static QCoro::Task<> runOnce();
};

#include "sip/sync/sip_account_sync_coordinator.h"

QCoro::Task<> SipAccountSyncCoordinator::runOnce()
{
    co_return;
}

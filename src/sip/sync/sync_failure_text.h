#pragma once

#include "sip/sync/sip_account_sync_create_result.h"
#include "sip/sync/sip_account_sync_delete_result.h"
#include "sip/sync/sip_account_sync_fetch_result.h"

#include <QString>

#include <optional>

// The user's text for a failed request of the account sync: every outcome in Japanese, the
// same fault in the same words whichever request met it (an answer too large reads
// "サーバーの応答が大きすぎます。" on a fetch, a create, an update and a delete alike). The
// records' own messages (the library's or the hub's raw texts) stay in the log.
class SyncFailureText
{
public:
    // A create or update that was not ok.
    static QString ofSend(const SipAccountSyncCreateResult &result);
    // A delete that was not ok.
    static QString ofDelete(const SipAccountSyncDeleteResult &result);
    // A list fetch that ended in error: none when the network was unusable (the caller's own
    // network sentence says that), else what went wrong.
    static std::optional<QString> ofFetch(const SipAccountSyncFetchResult &result);

    static QString serverError(int httpStatus);
    static const char *const unreadableAnswer;
};

#pragma once

#include "sip/sync/sip_account_sync_create_result.h"
#include "sip/sync/sip_account_sync_delete_result.h"
#include "sip/sync/sip_account_sync_fetch_result.h"

#include <QByteArray>
#include <QString>

#include <qcorotask.h>

#include <chrono>
#include <optional>

class HubHttp;
class OrderedJsonObject;

// The hub's per-user SIP-account endpoints: three cached lists (the user's extension on the
// organisation's PBX, the accounts the organisation distributes, the user's personal accounts)
// and create, update and delete of one personal account.
//
// Nothing here throws or stores: every outcome, a transport failure included, comes back as a
// result. Only a missing session token is `unauthenticated` (no request is made); a 401 answer
// is an `error` with its status and body. Log lines go out with "[sip-sync-api] ".
class SipAccountSyncApi
{
public:
    static constexpr const char *accountsPath = "/api/me/sip-accounts";
    static constexpr const char *tamselExtensionPath = "/api/me/sip-accounts/tamsel-extension";
    static constexpr const char *orgDistributedPath = "/api/me/sip-accounts/org-distributed";
    static constexpr const char *personalPath = "/api/me/sip-accounts/personal";

    // Asked with "If-None-Match" when `etag` is neither none nor empty.
    static QCoro::Task<SipAccountSyncFetchResult> fetchTamselExtension(std::optional<QString> etag);
    static QCoro::Task<SipAccountSyncFetchResult> fetchOrgDistributed(std::optional<QString> etag);
    static QCoro::Task<SipAccountSyncFetchResult> fetchPersonal(std::optional<QString> etag);

    static QCoro::Task<SipAccountSyncCreateResult> create(OrderedJsonObject payload);
    static QCoro::Task<SipAccountSyncCreateResult> update(QString syncId,
                                                          OrderedJsonObject payload);
    // A record the hub no longer has (404) counts as deleted.
    static QCoro::Task<SipAccountSyncDeleteResult> deleteAccount(QString syncId);

    // The path of one record: the sync id percent-encoded as one path segment.
    static QString recordPath(const QString &syncId);

    // How long a request may go without any transfer (HubHttp's bound); tests shorten it.
    static void setTransferTimeoutForTest(std::chrono::milliseconds timeout);
    // How long a change waits for its answer once it is out (HubHttp's); tests shorten it.
    static void setChangeAnswerWaitForTest(std::chrono::milliseconds wait);

private:
    static HubHttp &_http();
    static QCoro::Task<SipAccountSyncFetchResult> _fetchList(QString path,
                                                             std::optional<QString> etag);
    static QCoro::Task<SipAccountSyncCreateResult> _send(QByteArray method, QString path,
                                                         OrderedJsonObject payload);
};

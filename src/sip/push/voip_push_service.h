#pragma once

#include "sip/accounts/sip_account.h"
#include "utils/ordered_json_object.h"

#include <QJsonObject>
#include <QString>

#include <qcorotask.h>

#include <functional>
#include <optional>

class HubHttp;

// Keeps the device's push registration with the hub consistent with the hub's own view. The
// desktop has no push token and no push account, so in practice it asks the hub for the push
// status when the application is resumed and after the shell's account sync, and clears the
// local push state when the hub says push is off. Nothing here fails towards its caller.
//
// Tagged log lines start with "[VoipPush] ". The push extension record (it holds a SIP
// password) lives in the secure key store under "voip_push_ext"; a value found in the
// preferences is moved there, and leaves the preferences once the key store holds it lastingly
// (until then the move runs again at every resume). Bodies are written in their fixed key order.
class VoipPushService
{
public:
    // Where the push token and the push account come from on a platform that has push. The
    // desktop leaves both empty: no token, no account.
    struct Platform
    {
        std::function<std::optional<QString>()> token;
        std::function<std::optional<SipAccount>()> pushAccount;
    };
    static void setPlatform(Platform platform);

    // The resume step: without a hub login nothing; otherwise ask the hub for the push status
    // and switch the local push state off when the hub answers false.
    static QCoro::Task<> onAppResumed();

    static bool isEnabled();
    static std::optional<QString> getToken();

    // Registers the account for push at the hub; false without a token or on any failure.
    static QCoro::Task<bool> enable(SipAccount account);
    // POST "/api/push/enable". Throws on a status other than 200 (the answer's "message", else
    // "push 登録に失敗しました (<status>)"); a body that is no JSON object answers none.
    static QCoro::Task<std::optional<QJsonObject>> sendEnable(OrderedJsonObject payload);
    // osVersion is the operating system's own version text ("macos" is put before it).
    static OrderedJsonObject
    buildEnablePayload(const SipAccount &account, const std::optional<QString> &appVersion,
                       const std::optional<QString> &bundleId,
                       const std::optional<QString> &osVersion, const QString &token,
                       const std::optional<QString> &authMode, const std::optional<QString> &realm);
    // "transport-tls", "transport-tcp" or "transport-udp" for anything else.
    static QString transportTypeId(const QString &transport);

    // GET "/api/push/status": the answer's bool "enabled", or none when it cannot be told
    // (no token, another status, another body, a network failure; a failure and a body that
    // is no JSON are logged).
    static QCoro::Task<std::optional<bool>> fetchStatusFromHub();
    // Registers this device's push token once per process and token.
    static QCoro::Task<> ensureOrgTokenRegistered();
    // POST "/api/push/register-token". Throws on a status other than 200.
    static QCoro::Task<> sendRegisterToken(std::optional<QString> appVersion,
                                           std::optional<QString> bundleId,
                                           std::optional<QString> osVersion, QString token);

    // Tests start from nothing remembered and the desktop's empty platform.
    static void resetForTest();

private:
    static HubHttp &_http();
    static std::optional<QString> _bundleId();
    static std::optional<QString> _appVersion();
    static std::optional<QString> _osVersion();
    static QCoro::Task<> _persistExtForPush(SipAccount account);
    static QCoro::Task<> _moveExtOutOfPreferences();
};

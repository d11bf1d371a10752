/*
 * Talks to the hub's push endpoints over one shared HubHttp and keeps the outcome in three places:
 * the preferences (enabled flag, token), the secure store (the extension record) and a
 * process-wide Remembered (platform callbacks, cached bundle id, last registered token).
 * onAppResumed drives the sequence: it moves a leftover extension record out of the preferences,
 * then, with a hub session, persists the push account's record, registers the token, asks for the
 * status, and either clears the local push state or enables again. Bodies are built field by field
 * in OrderedJsonObject so keys go out in a fixed order, and failures are caught and logged.
 */
#include "sip/push/voip_push_service.h"

#include "build_config.h"
#include "sip/accounts/registration_chain.h"
#include "sip/accounts/upstream_auth_prefs.h"
#include "utils/debug_logger.h"
#include "utils/error_text.h"
#include "utils/hub_http.h"
#include "utils/json_fields.h"
#include "utils/preference_keys.h"
#include "utils/preferences_store.h"
#include "utils/secure_store.h"
#include "utils/session_token.h"

#include <QDebug>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QSysInfo>

#include <stdexcept>

namespace {

// A default Platform holds empty functions, so getToken and the push-account lookup in
// onAppResumed yield none until setPlatform supplies them.
struct Remembered
{
    VoipPushService::Platform platform;
    std::optional<QString> bundleId;
    std::optional<QString> registeredToken;
};

// Lives for the whole process; resetForTest replaces the entire struct, cached bundle id and
// registered token included.
Remembered &remembered()
{
    static Remembered held;
    return held;
}

void logTagged(const QString &message)
{
    DebugLogger::instance().log(QStringLiteral("[VoipPush] ") + message);
}

void log(const QString &message, const QString &error = QString())
{
    DebugLogger::instance().log(message, error);
}

void printToConsole(const QString &message)
{
    qDebug().noquote() << message;
}

const HubRequestOptions &jsonHeaders()
{
    static const HubRequestOptions options(HubHeaderSet::json, true);
    return options;
}

// This is the hub login token, not the push token from getToken; every hub request here first
// requires it.
bool holdsToken()
{
    return !SessionToken::instance().value().isEmpty();
}

// Treats an empty string like an absent one, so an empty token, bundle id or app version is never
// sent.
bool present(const std::optional<QString> &value)
{
    return value && !value->isEmpty();
}

QString appVersionField(const QString &version)
{
    return version.left(32);
}

// An empty version gives "macos" and "14.5" gives "macos 14.5", cut to 64 characters.
QString osVersionField(const QString &osVersion)
{
    const QString text =
            osVersion.isEmpty() ? QStringLiteral("macos") : QStringLiteral("macos ") + osVersion;
    return text.left(64);
}

// A push request must be answered with a 200; otherwise it fails with the answer's "message",
// else the status.
void requireSuccess(const HubResponse &response)
{
    // Only 200 passes; any other status, 201 and 204 included, throws.
    if (response.statusCode() == 200)
        return;
    // A body that is not a JSON object reads as an empty object, so the status text is used
    // instead.
    const QJsonValue message = JsonFields::bodyObject(response.body())
                                       .value_or(QJsonObject())
                                       .value(QStringLiteral("message"));
    if (!JsonFields::isAbsent(message))
        throw std::runtime_error(message.toVariant().toString().toStdString());
    throw std::runtime_error(QStringLiteral("push 登録に失敗しました (%1)")
                                     .arg(response.statusCode())
                                     .toStdString());
}

// Keys go out as username, domain, port, transport, password; the connection supplies the first
// four and the account the password.
OrderedJsonObject extRecord(const SipConnectionParams &connection, const SipAccount &account)
{
    OrderedJsonObject record;
    record.insert(QStringLiteral("username"), connection.username);
    record.insert(QStringLiteral("domain"), connection.domain);
    record.insert(QStringLiteral("port"), connection.port);
    record.insert(QStringLiteral("transport"), transportTypeName(connection.transport));
    record.insert(QStringLiteral("password"), account.password());
    return record;
}

// The first two fields of every push request.
OrderedJsonObject tokenFields(const QString &token)
{
    OrderedJsonObject body;
    body.insert(QStringLiteral("token"), token);
    // The platform field is always the literal "android", whatever Platform was set.
    body.insert(QStringLiteral("platform"), QStringLiteral("android"));
    return body;
}

// The device fields every push request carries: the bundle id and the app version only when
// they are not empty, the OS version whenever it is known.
void appendDeviceFields(OrderedJsonObject &body, const std::optional<QString> &appVersion,
                        const std::optional<QString> &bundleId,
                        const std::optional<QString> &osVersion)
{
    if (present(bundleId))
        body.insert(QStringLiteral("bundle_id"), *bundleId);
    if (present(appVersion))
        body.insert(QStringLiteral("app_version"), appVersionField(*appVersion));
    // Unlike the other two, an empty OS version is still sent, as "macos".
    if (osVersion)
        body.insert(QStringLiteral("os_version"), osVersionField(*osVersion));
}

QString jsonText(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace

void VoipPushService::setPlatform(Platform platform)
{
    // Replaces both callbacks; the cached bundle id and registered token stay as they were.
    remembered().platform = std::move(platform);
}

void VoipPushService::resetForTest()
{
    remembered() = Remembered{};
}

HubHttp &VoipPushService::_http()
{
    static HubHttp http;
    return http;
}

bool VoipPushService::isEnabled()
{
    return PreferencesStore::getBool(PreferenceKeys::voipPushEnabled).value_or(false);
}

std::optional<QString> VoipPushService::getToken()
{
    const auto &source = remembered().platform.token;
    // An empty std::function answers none instead of being called.
    return source ? source() : std::nullopt;
}

QString VoipPushService::transportTypeId(const QString &transport)
{
    return QStringLiteral("transport-") + transportTypeName(transportTypeFromText(transport));
}

OrderedJsonObject VoipPushService::buildEnablePayload(const SipAccount &account,
                                                      const std::optional<QString> &appVersion,
                                                      const std::optional<QString> &bundleId,
                                                      const std::optional<QString> &osVersion,
                                                      const QString &token,
                                                      const std::optional<QString> &authMode,
                                                      const std::optional<QString> &realm)
{
    // Field order: token, platform, sip_domain, ipaddr, username, password, port,
    // transport_type_id, then the device fields, then auth_mode and realm; sip_domain falls back
    // to the server host when the account has no SIP domain.
    OrderedJsonObject payload = tokenFields(token);
    payload.insert(QStringLiteral("sip_domain"),
                   account.sipDomain().isEmpty() ? account.serverHost() : account.sipDomain());
    payload.insert(QStringLiteral("ipaddr"), account.serverHost());
    payload.insert(QStringLiteral("username"), account.authUsername());
    payload.insert(QStringLiteral("password"), account.password());
    payload.insert(QStringLiteral("port"), account.serverPortEffective());
    payload.insert(QStringLiteral("transport_type_id"), transportTypeId(account.transport()));
    appendDeviceFields(payload, appVersion, bundleId, osVersion);
    if (authMode)
        payload.insert(QStringLiteral("auth_mode"), *authMode);
    // A realm goes out only with an auth mode and only when not empty.
    if (authMode && present(realm))
        payload.insert(QStringLiteral("realm"), *realm);
    return payload;
}

std::optional<QString> VoipPushService::_bundleId()
{
    Remembered &held = remembered();
    // Only a non-empty desktop file name is cached, so an empty one is asked for again on each
    // call.
    if (held.bundleId)
        return held.bundleId;
    // The desktop file name is the Linux counterpart of a bundle identifier.
    const QString id = QGuiApplication::desktopFileName();
    if (id.isEmpty())
        return std::nullopt;
    held.bundleId = id;
    return id;
}

std::optional<QString> VoipPushService::_appVersion()
{
    const QString version = QString::fromLatin1(BuildConfig::version);
    if (version.isEmpty())
        return std::nullopt;
    const QString build = QString::fromLatin1(BuildConfig::buildNumber);
    // Version "1.4.0" and build "57" give "1.4.0+57"; no build gives "1.4.0"; an empty version
    // gives none even with a build number.
    return build.isEmpty() ? version : version + QLatin1Char('+') + build;
}

std::optional<QString> VoipPushService::_osVersion()
{
    // Always a value, possibly empty, so every request carries an os_version field.
    return QSysInfo::prettyProductName();
}

QCoro::Task<std::optional<QJsonObject>> VoipPushService::sendEnable(OrderedJsonObject payload)
{
    const QUrl url = HubHttp::url(QStringLiteral("/api/push/enable"));
    const QByteArray body = payload.toJson();
    const HubResponse response = co_await _http().send("POST", url, body, jsonHeaders());
    // A failed status throws out of this coroutine to its awaiter before any parsing; enable
    // catches it.
    requireSuccess(response);
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(response.body(), &parseError);
    // After a 200, an unreadable body is only logged, so enable still records push as on.
    if (parseError.error != QJsonParseError::NoError) {
        log(QStringLiteral("VoipPushService.sendEnable: enable レスポンスの JSON 解析に失敗（ext "
                           "未取得で続行）"),
            parseError.errorString());
        co_return std::nullopt;
    }
    if (!document.isObject())
        co_return std::nullopt;
    co_return document.object();
}

QCoro::Task<> VoipPushService::sendRegisterToken(std::optional<QString> appVersion,
                                                 std::optional<QString> bundleId,
                                                 std::optional<QString> osVersion, QString token)
{
    OrderedJsonObject payload = tokenFields(token);
    appendDeviceFields(payload, appVersion, bundleId, osVersion);
    const QUrl url = HubHttp::url(QStringLiteral("/api/push/register-token"));
    const QByteArray body = payload.toJson();
    const HubResponse response = co_await _http().send("POST", url, body, jsonHeaders());
    requireSuccess(response);
}

QCoro::Task<bool> VoipPushService::enable(SipAccount account)
{
    const std::optional<QString> token = getToken();
    // Both a hub login and a non-empty push token are needed; with the desktop's empty platform
    // this always returns false.
    if (!holdsToken() || !present(token))
        co_return false;
    const std::optional<QString> bundleId = _bundleId();
    const QString accountKey = UpstreamAuthPrefs::accountKey(account);
    const bool useDigest = UpstreamAuthPrefs::useDigest(accountKey);
    // The realm is read only when digest is in use for this account.
    const QString realm = useDigest ? UpstreamAuthPrefs::realm(accountKey) : QString();
    try {
        const std::optional<QString> appVersion = _appVersion();
        const std::optional<QString> osVersion = _osVersion();
        std::optional<QString> authModeSent;
        if (useDigest)
            authModeSent = QStringLiteral("digest");
        std::optional<QString> realmSent;
        if (!realm.isEmpty())
            realmSent = realm;
        // Built apart: GCC 12 mishandles conditional temporaries inside a co_await expression.
        const OrderedJsonObject payload = buildEnablePayload(
                account, appVersion, bundleId, osVersion, *token, authModeSent, realmSent);
        const std::optional<QJsonObject> answer = co_await sendEnable(payload);
        // Preferences are written only after sendEnable returned without throwing; an exception
        // skips every write below.
        PreferencesStore::setBool(PreferenceKeys::voipPushEnabled, true);
        PreferencesStore::setString(PreferenceKeys::voipPushToken, *token);
        const QJsonObject body = answer.value_or(QJsonObject());
        const QJsonValue ext = body.value(QStringLiteral("ext"));
        // The record is replaced only when the answer holds an "ext" object; otherwise the stored
        // one is left alone.
        if (ext.isObject())
            co_await SecureStore::instance().write(PreferenceKeys::voipPushExt,
                                                   jsonText(ext.toObject()));
        const QJsonValue authMode = body.value(QStringLiteral("auth_mode"));
        // An absent or null auth_mode counts as plaintext; anything but "digest" turns digest off
        // for the account.
        const QString mode = authMode.isUndefined() || authMode.isNull()
                ? QStringLiteral("plaintext")
                : authMode.toVariant().toString();
        UpstreamAuthPrefs::setActiveDigest(accountKey, mode == QLatin1String("digest"));
        co_return true;
    } catch (...) {
        const QString error = errorText(std::current_exception());
        printToConsole(QStringLiteral("VoipPushService: enable failed: ") + error);
        log(QStringLiteral("VoipPushService.enable: push 有効化に失敗 (POST /api/push/enable)"),
            error);
    }
    co_return false;
}

QCoro::Task<std::optional<bool>> VoipPushService::fetchStatusFromHub()
{
    // Without a hub login the hub is not asked at all.
    if (!holdsToken())
        co_return std::nullopt;
    try {
        const HubResponse response =
                co_await _http().get(QStringLiteral("/api/push/status"), jsonHeaders());
        if (response.statusCode() != 200) {
            log(QStringLiteral("VoipPushService.fetchStatusFromHub: GET /api/push/status 非200 "
                               "status=%1（判断不能・ローカル状態を維持）")
                        .arg(response.statusCode()));
            co_return std::nullopt;
        }
        // A body that does not decode is a failure of the request, logged below; JSON of
        // another shape only leaves the status unknown.
        QJsonParseError parseError{};
        const QJsonDocument document = QJsonDocument::fromJson(response.body(), &parseError);
        // Thrown inside the try so the catch below logs it as a failed request; a body that parses
        // as an array reads as an empty object and only leaves the status unknown.
        if (parseError.error != QJsonParseError::NoError)
            throw std::runtime_error("FormatException: " + parseError.errorString().toStdString());
        const QJsonValue enabled = document.object().value(QStringLiteral("enabled"));
        if (!enabled.isBool())
            co_return std::nullopt;
        co_return enabled.toBool();
    } catch (...) {
        const QString error = errorText(std::current_exception());
        printToConsole(QStringLiteral("VoipPushService: fetchStatusFromHub failed: ") + error);
        log(QStringLiteral("VoipPushService.fetchStatusFromHub: GET /api/push/status "
                           "通信失敗（判断不能）"),
            error);
    }
    co_return std::nullopt;
}

QCoro::Task<> VoipPushService::ensureOrgTokenRegistered()
{
    if (!holdsToken())
        co_return;
    const std::optional<QString> token = getToken();
    if (!present(token)) {
        logTagged(QStringLiteral("ensureOrgTokenRegistered: skip (token null/empty)"));
        co_return;
    }
    // Nothing is remembered at first, so the first call with a token always sends.
    if (remembered().registeredToken == token) {
        logTagged(QStringLiteral("ensureOrgTokenRegistered: skip (token unchanged)"));
        co_return;
    }
    const std::optional<QString> bundleId = _bundleId();
    try {
        co_await sendRegisterToken(_appVersion(), bundleId, _osVersion(), *token);
        // Remembered only after success, so a failed send is tried again on the next call.
        remembered().registeredToken = token;
        logTagged(QStringLiteral("ensureOrgTokenRegistered: registered token (android bundle=")
                  + bundleId.value_or(QStringLiteral("null")) + QStringLiteral(")"));
    } catch (...) {
        logTagged(QStringLiteral("ensureOrgTokenRegistered: ERROR ")
                  + errorKindName(std::current_exception()));
    }
}

QCoro::Task<> VoipPushService::_persistExtForPush(SipAccount account)
{
    // Without a password no record is written and any stored one stays.
    if (account.password().isEmpty()) {
        logTagged(QStringLiteral("persistExtForPush: skip (password empty for ") + account.label()
                  + QStringLiteral(")"));
        co_return;
    }
    const SipConnectionParams connection = deriveConnection(account);
    if (connection.username.isEmpty() || connection.domain.isEmpty()) {
        logTagged(QStringLiteral("persistExtForPush: skip (username/domain empty)"));
        co_return;
    }
    try {
        const QString record = QString::fromUtf8(extRecord(connection, account).toJson());
        co_await SecureStore::instance().write(PreferenceKeys::voipPushExt, record);
    } catch (...) {
        const QString error = errorText(std::current_exception());
        printToConsole(QStringLiteral("VoipPushService: _persistExtForPush failed: ") + error);
        log(QStringLiteral("VoipPushService._persistExtForPush: EXT 永続化に失敗"), error);
    }
}

QCoro::Task<> VoipPushService::_moveExtOutOfPreferences()
{
    const QString prefKey = PreferenceKeys::voipPushExt;
    if (!PreferencesStore::contains(prefKey))
        co_return;
    const std::optional<QString> stored = PreferencesStore::getString(prefKey);
    // Starts as done, so a key whose value reads as no string is simply removed.
    SecureStoreResult written = SecureStoreResult::done();
    if (stored)
        written = co_await SecureStore::instance().write(prefKey, *stored);
    // The preferences copy is the only lasting one until the key store has the record.
    if (!written.isDone()) {
        logTagged(QStringLiteral("voip_push_ext: 鍵ストアがこの実行中だけの保持のため "
                                 "preferences に残す（次回起動時に移動）"));
        co_return;
    }
    // Runs only once the key store reports a lasting write.
    PreferencesStore::remove(prefKey);
    logTagged(QStringLiteral("voip_push_ext を preferences から secure storage へ移動"));
}

QCoro::Task<> VoipPushService::onAppResumed()
{
    try {
        // Runs before the login check, so a leftover record is moved even without a hub login.
        co_await _moveExtOutOfPreferences();
        if (!holdsToken())
            co_return;
        const auto &resolver = remembered().platform.pushAccount;
        // On the desktop there is no resolver, so the record and token steps are skipped and only
        // the status is asked.
        const std::optional<SipAccount> extension = resolver ? resolver() : std::nullopt;
        logTagged(QStringLiteral("onAppResumed: org=")
                  + (extension ? extension->label() : QStringLiteral("null")));
        if (extension) {
            co_await _persistExtForPush(*extension);
            co_await ensureOrgTokenRegistered();
        }
        const std::optional<bool> status = co_await fetchStatusFromHub();
        // Only an explicit false clears anything; an unknown status leaves the local state as it
        // is.
        if (status == false) {
            PreferencesStore::setBool(PreferenceKeys::voipPushEnabled, false);
            PreferencesStore::remove(PreferenceKeys::voipPushToken);
            if (!extension) {
                // A copy still waiting in the preferences goes too, or the next move brings
                // it back.
                PreferencesStore::remove(PreferenceKeys::voipPushExt);
                // Both copies go: the preferences one above and the key-store one here.
                co_await SecureStore::instance().remove(PreferenceKeys::voipPushExt);
            }
            co_return;
        }
        // On true or unknown, push is enabled again only when it is on locally and a push account
        // is known; enable's result is not used.
        if (isEnabled() && extension)
            co_await enable(*extension);
    } catch (...) {
        // Anything thrown by the steps above, such as the store calls, ends here and is only
        // logged.
        log(QStringLiteral("VoipPushService.onAppResumed: push 状態の更新に失敗"),
            errorText(std::current_exception()));
    }
}

#include "auth/auth_service.h"

#include "auth/account_deletion_exception.h"
#include "auth/logout_incomplete_error.h"
#include "auth/stored_login.h"
#include "utils/api_exception.h"
#include "utils/debug_logger.h"
#include "utils/error_text.h"
#include "utils/hub_http.h"
#include "utils/internal_error.h"
#include "utils/json_fields.h"
#include "utils/preference_keys.h"
#include "utils/preferences_store.h"
#include "utils/quit_holds.h"
#include "utils/secure_store.h"
#include "utils/session_token.h"
#include "utils/task_outcome.h"

#include <QJsonObject>
#include <QScopeGuard>
#include <QStringList>
#include <QUrlQuery>

namespace {

// The signed-in user; the token itself is the SessionToken.
struct Identity
{
    std::optional<qint64> userId;
    std::optional<QString> userName;
    std::optional<QString> userEmail;
    std::optional<QDateTime> scheduledDeletionAt;
};

Identity &held()
{
    static Identity identity;
    return identity;
}

void publishToken(const QString &token)
{
    SessionToken::instance().setValue(token);
}

// Every preference the login leaves behind, a logout promised for a call's end among them: once
// the login is gone, nothing is left to keep it.
const QStringList &identityKeys()
{
    static const QStringList keys = {
            PreferenceKeys::legacyAuthToken,
            PreferenceKeys::authUserId,
            PreferenceKeys::authUserName,
            PreferenceKeys::authUserEmail,
            PreferenceKeys::authScheduledDeletionAt,
            PreferenceKeys::hubLogoutAfterCall,
    };
    return keys;
}

bool storedLogoutPromise()
{
    return PreferencesStore::getBool(PreferenceKeys::hubLogoutAfterCall).value_or(false);
}

const HubRequestOptions jsonHeaders{HubHeaderSet::json, true};
const HubRequestOptions preLoginJsonHeaders{HubHeaderSet::json, false};
const HubRequestOptions preLoginAcceptOnly{HubHeaderSet::acceptOnly, false};

// Request bodies are built here: brace-initialised lists inside coroutine bodies trip GCC 12.
QJsonObject bodyWith(const QString &key1, const QString &value1)
{
    QJsonObject body;
    body.insert(key1, value1);
    return body;
}

QJsonObject bodyWith(const QString &key1, const QString &value1, const QString &key2,
                     const QString &value2)
{
    QJsonObject body = bodyWith(key1, value1);
    body.insert(key2, value2);
    return body;
}

QList<HubMultipartPart> avatarParts(const QByteArray &bytes, const QString &fileName)
{
    QList<HubMultipartPart> parts;
    parts.append(HubMultipartPart::fileFromBytes(QStringLiteral("avatar"), fileName, bytes));
    return parts;
}

QString ownerText(std::optional<qint64> id)
{
    return id ? QString::number(*id) : QStringLiteral("-");
}

AuthService::UserDataHooks &userDataHooks()
{
    static AuthService::UserDataHooks hooks;
    return hooks;
}

// init found no login in the key store (or had no need to ask it).
bool &loginFoundAbsent()
{
    static bool absent = false;
    return absent;
}

// Whether the key store may hold a login to restore, from the preferences alone.
bool mayHoldStoredLogin()
{
    if (const auto stored = PreferencesStore::getBool(PreferenceKeys::hubLoginStored))
        return *stored || PreferencesStore::contains(PreferenceKeys::legacyAuthToken);
    return !PreferencesStore::keys().isEmpty();
}

} // namespace

HubHttp &AuthService::_http()
{
    static HubHttp http;
    return http;
}

RevisionNotifier &AuthService::authRevision()
{
    static RevisionNotifier *notifier = new RevisionNotifier;
    return *notifier;
}

QString AuthService::baseUrl()
{
    return HubHttp::baseUrl();
}
QString AuthService::token()
{
    return SessionToken::instance().value();
}
bool AuthService::isAuthenticated()
{
    return !token().isEmpty();
}
std::optional<qint64> AuthService::userId()
{
    return held().userId;
}
std::optional<QString> AuthService::userName()
{
    return held().userName;
}
std::optional<QString> AuthService::userEmail()
{
    return held().userEmail;
}
std::optional<QDateTime> AuthService::scheduledDeletionAt()
{
    return held().scheduledDeletionAt;
}

std::optional<QString> AuthService::myAvatarUrl()
{
    if (!held().userId)
        return std::nullopt;
    return baseUrl() + QStringLiteral("/api/profile/avatar/") + QString::number(*held().userId);
}

void AuthService::resetForTest()
{
    held() = Identity{};
    publishToken(QString());
    logoutAfterCall().setValue(false);
    loginUnknown().setValue(false);
    StoredLogin::resetForTest();
    startNotice().reset();
    leftoversPending() = false;
}
void AuthService::setToken(const QString &token)
{
    publishToken(token);
}

std::optional<QDateTime> AuthService::parseDateTimeLeniently(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    static const Qt::DateFormat formats[] = {Qt::ISODateWithMs, Qt::ISODate, Qt::RFC2822Date};
    for (const Qt::DateFormat format : formats) {
        const QDateTime parsed = QDateTime::fromString(trimmed, format);
        if (parsed.isValid())
            return parsed;
    }
    // "2025-01-31 09:05:07" and the like: a blank in place of the "T".
    QString withT = trimmed;
    if (withT.size() > 10 && withT.at(10) == QLatin1Char(' '))
        withT[10] = QLatin1Char('T');
    const QDateTime parsed = QDateTime::fromString(withT, Qt::ISODateWithMs);
    if (parsed.isValid())
        return parsed;
    return std::nullopt;
}

BoolNotifier &AuthService::restoringLogin()
{
    static BoolNotifier *restoring = new BoolNotifier;
    return *restoring;
}

QCoro::Task<> AuthService::init(bool preferencesLost)
{
    restoringLogin().setValue(true);
    const auto restored = qScopeGuard([] { restoringLogin().setValue(false); });
    loginFoundAbsent() = false;
    loginUnknown().setValue(false);
    if (!preferencesLost && !mayHoldStoredLogin() && !logoutUnderWay()
        && !StoredLogin::removalOwed()) {
        held() = Identity{};
        publishToken(QString());
        loginFoundAbsent() = true;
        co_return;
    }
    // A logout cut short is carried out to the end before anything of its login is restored,
    // whatever the key store holds: nobody is logged in, and its token, identity and synced
    // data go.
    if (logoutUnderWay()) {
        DebugLogger::instance().log(
                QString::fromUtf8("AuthService.init: 前回中断したログアウトを最後まで行います"));
        held() = Identity{};
        publishToken(QString());
        co_await _finishLogout();
        co_return;
    }
    // A token whose removal the key store still owes is no login: removed first.
    if (StoredLogin::removalOwed()) {
        held() = Identity{};
        publishToken(QString());
        const StoredLogin::Removal removal = co_await StoredLogin::remove();
        if (removal == StoredLogin::Removal::done)
            _noteNoStoredLogin();
        co_return;
    }
    // So is a logout that could not remove the login's preferences.
    const bool logoutPending = co_await _finishPendingLogout();
    if (logoutPending) {
        held() = Identity{};
        publishToken(QString());
        co_return;
    }
    // So is a logout promised for the end of a call that the last run did not see end.
    if (storedLogoutPromise()) {
        DebugLogger::instance().log(QString::fromUtf8(
                "AuthService.init: 前回の通話終了後に予定していたログアウトを行います"));
        const TaskOutcome<std::optional<LogoutIncompleteError::Left>> forgotten =
                co_await outcomeOf(_forgetLogin());
        if (forgotten.failure)
            DebugLogger::instance().log(
                    QString::fromUtf8("AuthService.init: 予定していたログアウトを完了できません"),
                    errorText(forgotten.failure));
        held() = Identity{};
        publishToken(QString());
        co_return;
    }
    if (const auto legacy = PreferencesStore::getString(PreferenceKeys::legacyAuthToken)) {
        // The old copy goes only once the key store holds the token for good: a write kept in
        // memory alone would log the user out at the next start.
        const SecureStoreResult moved =
                co_await SecureStore::instance().write(PreferenceKeys::hubAuthToken, *legacy);
        if (moved.isDone())
            PreferencesStore::remove(PreferenceKeys::legacyAuthToken);
    }
    const SecureStoreResult read = co_await StoredLogin::read();
    if (!read.isDone()) {
        // Not known: not logged out either. Nothing is noted or changed, the key store is asked
        // again once it answers (retryPending), and at the latest at the next start.
        held() = Identity{};
        publishToken(QString());
        loginUnknown().setValue(true);
        co_return;
    }
    _restore(read.value());
    if (StoredLogin::takeUnsavedLogin(read.value().has_value()))
        startNotice() = unsavedLoginText();
}

void AuthService::_restore(const std::optional<QString> &stored)
{
    publishToken(stored.value_or(QString()));
    loginFoundAbsent() = !stored;
    Identity &identity = held();
    identity.userId = PreferencesStore::getInt(PreferenceKeys::authUserId);
    identity.userName = PreferencesStore::getString(PreferenceKeys::authUserName);
    identity.userEmail = PreferencesStore::getString(PreferenceKeys::authUserEmail);
    identity.scheduledDeletionAt = std::nullopt;
    if (const auto deletion = PreferencesStore::getString(PreferenceKeys::authScheduledDeletionAt))
        identity.scheduledDeletionAt = parseDateTimeLeniently(*deletion);
}

BoolNotifier &AuthService::loginUnknown()
{
    return SessionToken::instance().loginUnknown();
}

BoolNotifier &AuthService::tokenRemovalPending()
{
    return StoredLogin::removalPending();
}

BoolNotifier &AuthService::tokenWritePending()
{
    return StoredLogin::writePending();
}

std::optional<QString> &AuthService::startNotice()
{
    static std::optional<QString> notice;
    return notice;
}

std::optional<QString> AuthService::takeStartNotice()
{
    return std::exchange(startNotice(), std::nullopt);
}

QString AuthService::unsavedLoginText()
{
    return QStringLiteral("前回のログインは鍵ストアに保存できなかったため、ログインしていない状態で"
                          "起動しました。もう一度ログインしてください。");
}

QString AuthService::tokenWritePendingText()
{
    return QStringLiteral("ログインしました。ただし鍵ストアにログイン情報を保存できていないため、"
                          "鍵ストアが応答したら保存します。保存できないまま終了すると、"
                          "次回の起動時にもう一度ログインが必要です。");
}

bool &AuthService::leftoversPending()
{
    static bool pending = false;
    return pending;
}

QCoro::Task<> AuthService::retryPending()
{
    const QuitHolds::Hold hold = QuitHolds::hold(QStringLiteral("ログイン情報の保存"));
    co_await StoredLogin::retry(token());
    // A logout whose preferences could not be cleared either: done now that its token is gone,
    // or noted in the key store for the next start.
    if (leftoversPending() && !isAuthenticated()) {
        const bool cleared = co_await _clearLoginLeftovers();
        if (cleared) {
            leftoversPending() = false;
            _noteLogoutUnderWay(false);
            if (!StoredLogin::removalPending().value())
                _noteNoStoredLogin();
        } else if (!StoredLogin::removalPending().value()) {
            co_await _markLogoutPending();
        }
    }
    if (!loginUnknown().value() || isAuthenticated())
        co_return;
    const SecureStoreResult read = co_await StoredLogin::read();
    // A login or a start made meanwhile has told already.
    if (!read.isDone() || !loginUnknown().value() || isAuthenticated())
        co_return;
    DebugLogger::instance().log(
            QString::fromUtf8("AuthService: 鍵ストアが応答したため、ログイン状態を読み込みました ")
            + (read.value() ? QStringLiteral("(logged in)") : QStringLiteral("(none)")));
    _restore(read.value());
    loginUnknown().setValue(false);
}

void AuthService::rememberNoStoredLogin()
{
    // A login since init has noted itself already.
    if (loginFoundAbsent() && !isAuthenticated()
        && !PreferencesStore::contains(PreferenceKeys::hubLoginStored))
        _noteNoStoredLogin();
}

QCoro::Task<> AuthService::_persist()
{
    const Identity identity = held();
    const QString token = AuthService::token();
    // Noted before the token is written: a start after a crash between the two still asks.
    PreferencesStore::setBool(PreferenceKeys::hubLoginStored, true);
    // A token the key store does not take is held for this run and tried again (StoredLogin).
    if (!token.isNull())
        co_await StoredLogin::write(token);
    // The identity in one write: one that fails leaves the stored identity whole.
    QJsonObject values;
    QStringList removed;
    if (identity.userId)
        values.insert(PreferenceKeys::authUserId, QJsonValue(*identity.userId));
    if (identity.userName)
        values.insert(PreferenceKeys::authUserName, *identity.userName);
    if (identity.userEmail)
        values.insert(PreferenceKeys::authUserEmail, *identity.userEmail);
    else
        removed.append(PreferenceKeys::authUserEmail);
    if (identity.scheduledDeletionAt)
        values.insert(PreferenceKeys::authScheduledDeletionAt,
                      identity.scheduledDeletionAt->toString(Qt::ISODateWithMs));
    else
        removed.append(PreferenceKeys::authScheduledDeletionAt);
    PreferencesStore::setValues(values, removed);
}

void AuthService::_throwDeletionError(const HubResponse &response)
{
    if (const auto body = JsonFields::bodyObject(response.body())) {
        const auto message = JsonFields::looseText(body->value(QStringLiteral("message")));
        if (message && !message->isEmpty())
            throw AccountDeletionException(
                    *message, JsonFields::looseText(body->value(QStringLiteral("code"))));
    }
    throw ApiException::fromResponse(response);
}

QCoro::Task<bool> AuthService::userExists(const QString &email, const QString &phoneNumber)
{
    QUrlQuery query;
    const QString trimmedEmail = email.trimmed().toLower();
    const QString trimmedPhone = phoneNumber.trimmed();
    if (!trimmedEmail.isEmpty())
        query.addQueryItem(QStringLiteral("email"),
                           QString::fromLatin1(QUrl::toPercentEncoding(trimmedEmail)));
    if (!trimmedPhone.isEmpty())
        query.addQueryItem(QStringLiteral("phone_number"),
                           QString::fromLatin1(QUrl::toPercentEncoding(trimmedPhone)));
    const HubResponse response =
            co_await _http().get(QStringLiteral("/api/users/exists"), preLoginAcceptOnly, query);
    ApiException::requireStatus(response, 200);
    co_return JsonFields::requireBodyObject(response.body()).value(QStringLiteral("exists"))
            == QJsonValue(true);
}

QCoro::Task<bool> AuthService::sendOtp(const QString &identifier)
{
    const HubResponse response = co_await _http().post(
            QStringLiteral("/api/auth/send-otp"),
            bodyWith(QStringLiteral("identifier"), identifier), preLoginJsonHeaders);
    if (response.statusCode() != 200) {
        DebugLogger::instance().log(
                QString::fromUtf8("AuthService.sendOtp: POST /api/auth/send-otp 失敗 status=%1")
                        .arg(response.statusCode()));
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> AuthService::verifyOtp(const QString &identifier, const QString &otp)
{
    const HubResponse response = co_await _http().post(
            QStringLiteral("/api/auth/verify-otp"),
            bodyWith(QStringLiteral("identifier"), identifier, QStringLiteral("otp"), otp),
            preLoginJsonHeaders);
    if (response.statusCode() != 200) {
        DebugLogger::instance().log(
                QString::fromUtf8("AuthService.verifyOtp: POST /api/auth/verify-otp 失敗 status=%1")
                        .arg(response.statusCode()));
        co_return false;
    }
    const QJsonObject body = JsonFields::requireBodyObject(response.body());
    const auto token = JsonFields::text(body, QStringLiteral("token"));
    // A success without a token is no login: keep everything as it was.
    if (!token || token->isEmpty()) {
        DebugLogger::instance().log(
                QString::fromUtf8("AuthService.verifyOtp: POST /api/auth/verify-otp 応答に token "
                                  "が無いためログイン失敗として扱う"));
        co_return false;
    }
    Identity next = held();
    if (const auto user = JsonFields::object(body, QStringLiteral("user"))) {
        next.userId = JsonFields::integer(*user, QStringLiteral("id"));
        next.userName = JsonFields::text(*user, QStringLiteral("name"));
        next.userEmail = JsonFields::text(*user, QStringLiteral("email"));
    }
    // What an earlier logout left goes before the new login is stored over it, and so does a
    // logout still owed to the earlier login: the next start must not log the new one out.
    const bool logoutPending = co_await _finishPendingLogout();
    if (logoutPending)
        throw InternalError("the preferences of an earlier login cannot be removed");
    cancelLogoutAfterCall();
    const Identity previous = held();
    held() = next;
    publishToken(*token);
    const TaskOutcome<void> stored = co_await outcomeOf(_persist());
    if (stored.failure) {
        // A login that cannot be stored is none: nothing of it may survive a restart either.
        held() = previous;
        publishToken(QString());
        co_await SecureStore::instance().remove(PreferenceKeys::hubAuthToken);
        std::rethrow_exception(stored.failure);
    }
    loginUnknown().setValue(false);
    leftoversPending() = false; // the new login replaces what the last one left
    co_await _reconcileSyncedOwnerOnLogin();
    authRevision().bump();
    co_return true;
}

void AuthService::setUserDataHooks(UserDataHooks hooks)
{
    userDataHooks() = std::move(hooks);
}

QCoro::Task<> AuthService::_reconcileSyncedOwnerOnLogin()
{
    const UserDataHooks &hooks = userDataHooks();
    if (!hooks.loadOwner)
        co_return;
    const auto previousOwner = hooks.loadOwner();
    const auto newOwner = held().userId;
    if (previousOwner && previousOwner != newOwner)
        co_await _purgeSyncedData(QStringLiteral("owner-mismatch"), previousOwner, newOwner);
    if (hooks.saveOwner)
        hooks.saveOwner(newOwner);
}

QCoro::Task<> AuthService::_purgeSyncedData(const QString &reason, std::optional<qint64> prevOwner,
                                            std::optional<qint64> newOwner)
{
    const UserDataHooks &hooks = userDataHooks();
    if (!hooks.purge)
        co_return;
    const int purged = co_await hooks.purge();
    DebugLogger::instance().log(
            QStringLiteral("purgeSyncedData: reason=%1 prevOwner=%2 newOwner=%3 purgedAccounts=%4")
                    .arg(reason, ownerText(prevOwner), ownerText(newOwner))
                    .arg(purged));
}

QCoro::Task<> AuthService::logout()
{
    const QuitHolds::Hold hold = QuitHolds::hold(QStringLiteral("ログアウト"));
    const std::optional<LogoutIncompleteError::Left> left = co_await _forgetLogin();
    authRevision().bump();
    if (left)
        throw LogoutIncompleteError(*left);
}

QCoro::Task<std::optional<LogoutIncompleteError::Left>> AuthService::_forgetLogin()
{
    // The intent first, so that a logout cut at any later moment is finished by the next start.
    _noteLogoutUnderWay(true);
    // Nobody is logged in from here on, whatever the key store answers.
    held() = Identity{};
    publishToken(QString());
    const StoredLogin::Removal removal = co_await StoredLogin::remove();
    const bool cleared = co_await _clearLoginLeftovers();
    leftoversPending() = !cleared;
    std::optional<LogoutIncompleteError::Left> left;
    if (cleared) {
        // What is left, if anything, is the token's removal, which the key-store journal owes:
        // the next start removes it before it reads a login.
        _noteLogoutUnderWay(false);
        if (removal == StoredLogin::Removal::done)
            _noteNoStoredLogin();
    }
    if (removal != StoredLogin::Removal::done) {
        left = removal == StoredLogin::Removal::pending
                ? LogoutIncompleteError::Left::tokenUntilKeyStoreAnswers
                : LogoutIncompleteError::Left::tokenThisRunOnly;
    } else if (!cleared) {
        co_await _markLogoutPending();
        leftoversPending() = false; // the next start finishes it
        left = LogoutIncompleteError::Left::preferences;
    }
    logoutAfterCall().setValue(false);
    co_return left;
}

QCoro::Task<> AuthService::_finishLogout()
{
    // A legacy note of it becomes this version's intent, which the journal's next write keeps.
    _noteLogoutUnderWay(true);
    const StoredLogin::Removal removal = co_await StoredLogin::remove();
    const bool cleared = co_await _clearLoginLeftovers();
    leftoversPending() = !cleared;
    if (!cleared)
        co_return; // the intent stays: the next start, or a login, goes on with it
    _noteLogoutUnderWay(false);
    if (removal == StoredLogin::Removal::done)
        _noteNoStoredLogin();
}

bool AuthService::logoutUnderWay()
{
    return PreferencesStore::getBool(PreferenceKeys::hubLogoutUnderWay).value_or(false)
            || PreferencesStore::getBool(PreferenceKeys::hubTokenRemovalPending).value_or(false);
}

void AuthService::_noteLogoutUnderWay(bool underWay)
{
    try {
        if (underWay)
            PreferencesStore::setBool(PreferenceKeys::hubLogoutUnderWay, true);
        else
            PreferencesStore::setValues(QJsonObject(),
                                        QStringList{PreferenceKeys::hubLogoutUnderWay,
                                                    PreferenceKeys::hubTokenRemovalPending});
    } catch (const PreferencesError &error) {
        DebugLogger::instance().log(
                underWay ? QString::fromUtf8("AuthService.logout: 設定ファイルに書き込めないため、"
                                             "中断したログアウトを次回の起動時に続けられません")
                         : QString::fromUtf8("AuthService.logout: 設定ファイルに書き込めないため、"
                                             "ログアウト中の記録を消せません（次回の起動時に"
                                             "もう一度ログアウトします）"),
                QString::fromUtf8(error.what()));
    }
}

BoolNotifier &AuthService::logoutAfterCall()
{
    static BoolNotifier *promised = new BoolNotifier;
    return *promised;
}

void AuthService::promiseLogoutAfterCall()
{
    logoutAfterCall().setValue(true);
    try {
        PreferencesStore::setBool(PreferenceKeys::hubLogoutAfterCall, true);
    } catch (const PreferencesError &error) {
        DebugLogger::instance().log(
                QString::fromUtf8("AuthService: 通話終了後のログアウトを設定に保存できません"
                                  "（この実行中のみ有効）"),
                QString::fromUtf8(error.what()));
    }
}

void AuthService::cancelLogoutAfterCall()
{
    if (PreferencesStore::contains(PreferenceKeys::hubLogoutAfterCall))
        PreferencesStore::remove(PreferenceKeys::hubLogoutAfterCall);
    logoutAfterCall().setValue(false);
}

QCoro::Task<> AuthService::keepLogoutPromise()
{
    if (!logoutAfterCall().value())
        co_return;
    DebugLogger::instance().log(QString::fromUtf8("AuthService: 予定していたログアウトを行います"));
    co_await logout();
}

void AuthService::_noteNoStoredLogin()
{
    try {
        PreferencesStore::setBool(PreferenceKeys::hubLoginStored, false);
    } catch (const PreferencesError &) {
        // Left as it was: the next start asks the key store, as it did before anything was noted.
    }
}

QCoro::Task<bool> AuthService::_clearLoginLeftovers()
{
    bool cleared = true;
    try {
        for (const QString &identityKey : identityKeys())
            PreferencesStore::remove(identityKey);
    } catch (const PreferencesError &error) {
        DebugLogger::instance().log(
                QString::fromUtf8("AuthService.logout: ログイン情報の設定を削除できません"),
                QString::fromUtf8(error.what()));
        cleared = false;
    }
    // The synced SIP data goes even when the identity could not: each is a part of the logout.
    const TaskOutcome<void> purged = co_await outcomeOf(
            _purgeSyncedData(QStringLiteral("logout"), std::nullopt, std::nullopt));
    if (purged.failure) {
        DebugLogger::instance().log(
                QString::fromUtf8("AuthService.logout: 同期済み SIP データを削除できません"),
                errorText(purged.failure));
        cleared = false;
    }
    co_return cleared;
}

QCoro::Task<> AuthService::_markLogoutPending()
{
    const SecureStoreResult marked = co_await SecureStore::instance().write(
            PreferenceKeys::hubLogoutPending, QStringLiteral("1"));
    // Held only for this run, the mark cannot reach the next start.
    if (!marked.isDone())
        DebugLogger::instance().log(QString::fromUtf8(
                "AuthService.logout: 未完了のログアウトは次回の起動まで残せません"));
}

QCoro::Task<bool> AuthService::_finishPendingLogout()
{
    // A logout cut short: finished before a new login is stored over it.
    if (logoutUnderWay()) {
        co_await _finishLogout();
        if (logoutUnderWay())
            co_return true;
    }
    const SecureStoreResult pending =
            co_await SecureStore::instance().read(PreferenceKeys::hubLogoutPending);
    // Unknown when the key store does not answer: its token cannot be read either.
    if (!pending.isDone() || !pending.value())
        co_return false;
    DebugLogger::instance().log(
            QString::fromUtf8("AuthService: 前回完了できなかったログアウトの残りを削除します"));
    co_await SecureStore::instance().remove(PreferenceKeys::hubAuthToken);
    const bool cleared = co_await _clearLoginLeftovers();
    if (!cleared)
        co_return true;
    co_await SecureStore::instance().remove(PreferenceKeys::hubLogoutPending);
    co_return false;
}

QCoro::Task<> AuthService::refreshMe()
{
    if (!isAuthenticated())
        co_return;
    try {
        const HubResponse response = co_await _http().get(QStringLiteral("/api/user"), jsonHeaders);
        if (response.statusCode() != 200) {
            DebugLogger::instance().log(
                    QString::fromUtf8("AuthService.refreshMe: GET /api/user 失敗 status=%1")
                            .arg(response.statusCode()));
            co_return;
        }
        const auto body = JsonFields::bodyObject(response.body());
        if (!body) {
            DebugLogger::instance().log(
                    QString::fromUtf8("AuthService.refreshMe: 応答が不正（Map でない）のため破棄"));
            co_return;
        }
        // Read everything first so that a value of the wrong type changes nothing.
        const auto email = JsonFields::text(*body, QStringLiteral("email"));
        const auto name = JsonFields::text(*body, QStringLiteral("name"));
        const auto deletion =
                JsonFields::looseText(body->value(QStringLiteral("scheduled_deletion_at")));
        Identity &identity = held();
        identity.userEmail = email;
        if (name)
            identity.userName = name;
        identity.scheduledDeletionAt = deletion ? parseDateTimeLeniently(*deletion) : std::nullopt;
        co_await _persist();
    } catch (...) {
        DebugLogger::instance().log(
                QString::fromUtf8("AuthService.refreshMe: 通信失敗（保持済み値にフォールバック）"),
                errorText(std::current_exception()));
    }
}

QCoro::Task<TamselMembership> AuthService::fetchMembership()
{
    const HubResponse response =
            co_await _http().get(QStringLiteral("/api/me/organization"), jsonHeaders);
    ApiException::requireStatus(response, 200);
    const TamselMembership membership =
            TamselMembership::fromJson(JsonFields::requireBodyObject(response.body()));
    _syncCachedNameFrom(membership);
    co_return membership;
}

void AuthService::_syncCachedNameFrom(const TamselMembership &membership)
{
    const auto name = membership.userName();
    if (!name || name->isEmpty() || name == held().userName)
        return;
    held().userName = name;
    PreferencesStore::setString(PreferenceKeys::authUserName, *name);
    authRevision().bump();
}

QCoro::Task<> AuthService::updateName(const QString &name)
{
    const QString trimmed = name.trimmed();
    const HubResponse response =
            co_await _http().post(QStringLiteral("/api/profile/name"),
                                  bodyWith(QStringLiteral("name"), trimmed), jsonHeaders);
    ApiException::requireStatus(response, 200);
    held().userName = trimmed;
    co_await _persist();
}

QCoro::Task<std::optional<QString>> AuthService::uploadAvatar(const QByteArray &bytes,
                                                              const QString &fileName)
{
    const HubResponse response = co_await _http().postMultipart(
            QStringLiteral("/api/profile/avatar"), avatarParts(bytes, fileName), true);
    ApiException::requireStatus(response, 200);
    try {
        const auto body = JsonFields::bodyObject(response.body());
        if (!body)
            co_return std::nullopt;
        co_return JsonFields::looseText(body->value(QStringLiteral("avatar_url")));
    } catch (...) {
        DebugLogger::instance().log(
                QString::fromUtf8(
                        "AuthService.uploadAvatar: 応答の avatar_url 解析に失敗（null を返す）"),
                errorText(std::current_exception()));
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<QDateTime>> AuthService::scheduleDeletion()
{
    const HubResponse response =
            co_await _http().deleteResource(QStringLiteral("/api/me"), jsonHeaders);
    if (response.statusCode() != 200)
        _throwDeletionError(response);
    std::optional<QDateTime> deletion;
    if (const auto body = JsonFields::bodyObject(response.body())) {
        if (const auto text =
                    JsonFields::looseText(body->value(QStringLiteral("scheduled_deletion_at"))))
            deletion = parseDateTimeLeniently(*text);
    }
    held().scheduledDeletionAt = deletion;
    co_await _persist();
    co_return deletion;
}

QCoro::Task<> AuthService::cancelDeletion()
{
    const HubResponse response = co_await _http().postWithoutBody(
            QStringLiteral("/api/me/cancel-deletion"), jsonHeaders);
    ApiException::requireStatus(response, 200);
    held().scheduledDeletionAt = std::nullopt;
    co_await _persist();
}

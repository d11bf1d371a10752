#pragma once

#include "auth/logout_incomplete_error.h"
#include "auth/tamsel_membership.h"
#include "utils/bool_notifier.h"
#include "utils/revision_notifier.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <qcorotask.h>

#include <functional>
#include <optional>

class HubHttp;
class HubResponse;

// The one holder of the hub login: the bearer token (in the secure key store) and the signed-in
// user's identity (in preferences), with the hub's account API. The held token is published
// as the SessionToken that every hub client reads when it builds a request.
class AuthService
{
public:
    // Restores the token and identity; moves a token left in preferences to the key store. The
    // key store is not asked when the preferences tell that it holds no login, or when they are
    // empty (a first start: nothing of an earlier run to restore) unless `preferencesLost` (an
    // unreadable file was moved aside, so the empty store says nothing).
    // A key store that refuses or does not answer the token's read leaves the login unknown
    // (loginUnknown): nobody is logged in meanwhile, nothing stored changes, and the key store is
    // asked again once it answers (retryPending), at the latest at the next start.
    static QCoro::Task<> init(bool preferencesLost = false);
    // True while the stored login could not be read: neither logged in nor known to be logged
    // out. Nothing may treat it as a logout (an account that needs the login stays chosen).
    static BoolNotifier &loginUnknown();
    // A logout whose token the key store has not removed yet (noted for the next start when the
    // preferences take it), and a login whose token it has not stored yet: both are tried again
    // once the key store answers.
    static BoolNotifier &tokenRemovalPending();
    static BoolNotifier &tokenWritePending();
    // What a login whose token is pending tells the user.
    static QString tokenWritePendingText();
    // What the start has to tell the user (the last login never reached the key store), once.
    static std::optional<QString> takeStartNotice();
    static QString unsavedLoginText();
    // Asks the key store again for what is pending or unknown: the token's removal or write,
    // and the stored login (which may log the user in now). The application runs it whenever
    // SecureStore::answersAgain rises, and at a quit.
    static QCoro::Task<> retryPending();
    // True while init waits for the key store: the shell shows nothing of a login until then.
    static BoolNotifier &restoringLogin();
    // Notes in preferences that no login is stored, when init found none, so that the next start
    // need not ask the key store. Called once the first frame is drawn.
    static void rememberNoStoredLogin();

    static QString baseUrl();
    // The bearer token; a null string while none is held.
    static QString token();
    static bool isAuthenticated();
    static std::optional<qint64> userId();
    static std::optional<QString> userName();
    static std::optional<QString> userEmail();
    static std::optional<QDateTime> scheduledDeletionAt();
    static std::optional<QString> myAvatarUrl();
    // Rises at a login, at a logout and when the organisation record brings a new user name.
    static RevisionNotifier &authRevision();

    // Throws the hub's text on a refusal.
    static QCoro::Task<bool> userExists(const QString &email, const QString &phoneNumber);
    // A refusal by the hub answers false; only a network failure throws.
    static QCoro::Task<bool> sendOtp(const QString &identifier);
    // A refusal (or an answer without a token) answers false and changes nothing.
    static QCoro::Task<bool> verifyOtp(const QString &identifier, const QString &otp);
    // Never fails; the held values survive every failure.
    static QCoro::Task<> refreshMe();
    static QCoro::Task<TamselMembership> fetchMembership();
    static QCoro::Task<> updateName(const QString &name);
    static QCoro::Task<std::optional<QString>> uploadAvatar(const QByteArray &bytes,
                                                            const QString &fileName);
    // Throws AccountDeletionException when the hub explains its refusal.
    static QCoro::Task<std::optional<QDateTime>> scheduleDeletion();
    static QCoro::Task<> cancelDeletion();
    // Local only: forgets the login and the synced SIP data. Throws LogoutIncompleteError when
    // nobody is logged in any more but some of it could not be removed yet: the token the key
    // store did not remove (tokenRemovalPending), or the login's preferences (the next start
    // or login removes them). It also ends a logout promised for a call's end.
    static QCoro::Task<> logout();

    // A logout began and has not removed everything yet but what the key store still owes (the
    // intent is in the preferences): the next start carries it out to the end.
    static bool logoutUnderWay();

    // A logout the user confirmed during a call, kept for the call's end: true from the
    // confirmation until the logout is carried out (or cancelled, or replaced by a new login).
    // It is also in the preferences, so that a run that ends before the call does leaves it to
    // the next start, whose init logs out before anything uses the token.
    static BoolNotifier &logoutAfterCall();
    // Holds the logout for the call's end. A promise the preferences cannot take holds for this
    // run only (logged).
    static void promiseLogoutAfterCall();
    // Throws PreferencesError when the stored promise cannot be removed: it still holds.
    static void cancelLogoutAfterCall();
    // Carries out the promised logout, when one is held; fails as logout() does. A failure that
    // leaves the login in place leaves the promise too.
    static QCoro::Task<> keepLogoutPromise();

    // What is kept for the signed-in user beside the login (the SIP side's synced data): a
    // login as another user and a logout remove it. The application registers it at start, as
    // this service knows nothing of what it holds; without it there is nothing to remove.
    struct UserDataHooks
    {
        // The user the kept data belongs to, and noting the new one after a login.
        std::function<std::optional<qint64>()> loadOwner;
        std::function<void(std::optional<qint64>)> saveOwner;
        // Removes the kept data; answers how many accounts went, for the log line.
        std::function<QCoro::Task<int>()> purge;
    };
    static void setUserDataHooks(UserDataHooks hooks);

    // Tests start each case from nothing held.
    static void resetForTest();
    // A token for hub clients' tests; not stored, but published as the session token.
    static void setToken(const QString &token);

    static std::optional<QDateTime> parseDateTimeLeniently(const QString &text);

private:
    static HubHttp &_http();
    static QCoro::Task<> _persist();
    static QCoro::Task<> _reconcileSyncedOwnerOnLogin();
    static QCoro::Task<> _purgeSyncedData(const QString &reason, std::optional<qint64> prevOwner,
                                          std::optional<qint64> newOwner);
    static void _syncCachedNameFrom(const TamselMembership &membership);
    // The login's preferences and the synced SIP data; false when some of it could not go.
    static QCoro::Task<bool> _clearLoginLeftovers();
    static QCoro::Task<> _markLogoutPending();
    // The logout itself, without the revision: the intent noted first, then the token, the
    // identity, the synced SIP data and any promise of a logout; what could not go yet, if
    // anything.
    static QCoro::Task<std::optional<LogoutIncompleteError::Left>> _forgetLogin();
    // A logout an earlier run began (or that could not remove everything): carried out to the
    // end, whatever the key store holds.
    static QCoro::Task<> _finishLogout();
    // Notes (or clears) that a logout is under way; a note the preferences cannot take is logged.
    static void _noteLogoutUnderWay(bool underWay);
    // The login from the stored token (none: nobody) and the identity in the preferences.
    static void _restore(const std::optional<QString> &token);
    static std::optional<QString> &startNotice();
    // A logout in this run left the login's preferences, and its token is not removed yet.
    static bool &leftoversPending();
    // No login is stored: the next start need not ask the key store. A note that cannot be
    // written is left out (the next start asks).
    static void _noteNoStoredLogin();
    // Removes what an unfinished logout left; true while some of it still cannot go.
    static QCoro::Task<bool> _finishPendingLogout();
    [[noreturn]] static void _throwDeletionError(const HubResponse &response);
};

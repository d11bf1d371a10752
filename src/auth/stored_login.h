#pragma once

#include "utils/bool_notifier.h"
#include "utils/secure_store_result.h"

#include <QString>

#include <qcorotask.h>

// The hub login's token in the secure key store, and what of it the key store still owes: a
// login's token it did not store, a logged-out token it did not remove. Each write and removal
// is noted in the key-store journal (KeyStoreJournal) before the key store is asked and settled
// once it confirms, so that the next start finishes a removal or says why nobody is logged in
// (a write), and it is tried again once the key store answers (retry) or at a quit. Nothing here
// is a hub request.
class StoredLogin
{
public:
    // The stored token as the key store answers; a refusal and no answer are logged as such.
    static QCoro::Task<SecureStoreResult> read();

    // Writes a new login's token; true once the key store has it. Otherwise the token is held
    // for this run, writePending is set, and the write is tried again. A removal still owed by
    // an earlier logout ends here: it would remove this token.
    static QCoro::Task<bool> write(QString token);

    enum class Removal {
        done,               // the key store removed the token
        pending,            // it did not: tried again, at the latest at the next start
        pendingThisRunOnly, // neither could the preferences note it: a restart finds the token
    };
    // Removes the token at a logout.
    static QCoro::Task<Removal> remove();

    // The key store still owes the removal of a logged-out token (noted by this run or an
    // earlier one): whatever it holds is no login.
    static bool removalOwed();
    // At start, once the stored token is known: whether an earlier run's login never reached
    // the key store (no token was found), so that the user is told why nobody is logged in.
    // Settles what that run left owed either way.
    static bool takeUnsavedLogin(bool tokenFound);

    // A logout whose token the key store has not removed yet.
    static BoolNotifier &removalPending();
    // The held login's token is not in the key store yet.
    static BoolNotifier &writePending();

    // Tries again what is owed; `heldToken` is the token of the login held now.
    static QCoro::Task<> retry(QString heldToken);

    // Tests start each case from nothing pending.
    static void resetForTest();
};

#pragma once

#include "utils/bool_notifier.h"
#include "utils/secure_store_result.h"

#include <QString>

#include <qcorotask.h>

// The hub login's token in the secure key store, and what of it is pending: a token written at a
// login that the key store did not take, a token a logout removed that the key store did not
// remove. Each is noted in the preferences, so that the next start finishes it (a removal) or
// says why nobody is logged in (a write), and is tried again once the key store answers (retry)
// or at a quit. Nothing here is a hub request.
class StoredLogin
{
public:
    // The stored token as the key store answers; a refusal and no answer are logged as such.
    static QCoro::Task<SecureStoreResult> read();

    // Writes a new login's token; true once the key store has it. Otherwise the token is held
    // for this run, writePending is set and noted, and the write is tried again. A removal still
    // pending from an earlier logout ends here: it would remove this token.
    static QCoro::Task<bool> write(QString token);

    enum class Removal {
        done,               // the key store removed the token
        pending,            // it did not: tried again, at the latest at the next start
        pendingThisRunOnly, // neither could the preferences note it: a restart finds the token
    };
    // Removes the token at a logout. `noteForNextStart`: note a removal that is not done in the
    // preferences (a promised logout keeps its own note).
    static QCoro::Task<Removal> remove(bool noteForNextStart = true);

    // A removal an earlier run noted: the start tries it first (remove), before it reads the
    // login.
    static bool removalNoted();
    // At start, once the token is known to be absent: whether the last login's token never
    // reached the key store (so the user is told why nobody is logged in). Clears the note.
    static bool takeUnsavedLogin();

    // A logout whose token the key store has not removed yet.
    static BoolNotifier &removalPending();
    // The held login's token is not in the key store yet.
    static BoolNotifier &writePending();

    // Tries again what is pending; `heldToken` is the token of the login held now.
    static QCoro::Task<> retry(QString heldToken);

    // Tests start each case from nothing pending.
    static void resetForTest();
};

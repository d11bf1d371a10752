/*
 * Keeps the hub token under tokenKey in SecureStore and tracks what the key store still owes.
 * write() and remove() first note the owed operation in KeyStoreJournal, then ask the store, and
 * clear the note only if it still names their own kind once the store confirms. When the store
 * does not answer, removalPending or writePending carries the state for this run. retry() later
 * carries out the journal's note, or repeats the operation itself when only the in-run flag holds
 * it. At start, removalOwed and takeUnsavedLogin read what an earlier run left in the journal.
 */
#include "auth/stored_login.h"

#include "utils/debug_logger.h"
#include "utils/key_store_journal.h"
#include "utils/preference_keys.h"
#include "utils/secure_store.h"

namespace {

using Owed = KeyStoreJournal::Owed;

// The single key used both in the key store and in the journal.
const QString tokenKey = PreferenceKeys::hubAuthToken;

void log(const QString &message, const QString &error = QString())
{
    DebugLogger::instance().log(message, error);
}

QString whyNot(const SecureStoreResult &result)
{
    // Only a refusal is worded as such; every other unfinished outcome is logged as no answer.
    return result.outcome() == SecureStoreResult::Outcome::refused
            ? QStringLiteral("鍵ストアが拒否したため")
            : QStringLiteral("鍵ストアが応答しないため");
}

bool owes(Owed owed)
{
    // True only when the journal's entry for the token is exactly this kind; with no entry it is
    // false.
    return KeyStoreJournal::owed(tokenKey) == std::optional<Owed>(owed);
}

// The log lines, built outside the coroutines (their texts are not plain ASCII).
void logReadFailure(const SecureStoreResult &read)
{
    log(QStringLiteral("AuthService.init: ") + whyNot(read)
                + QStringLiteral("、ログイン状態が分からない（鍵ストアが応答したら再読み込み）"),
        read.text());
}

void logWriteFailure(const SecureStoreResult &written)
{
    log(QStringLiteral("AuthService: ") + whyNot(written)
                + QStringLiteral(
                        "、ログイン情報を保存できない（この実行中だけ保持し、鍵ストアが応答したら"
                        "再保存）"),
        written.text());
}

void logRemovalFailure(const SecureStoreResult &removed)
{
    log(QStringLiteral("AuthService: ") + whyNot(removed)
                + QStringLiteral(
                        "、トークンを鍵ストアから削除できない（鍵ストアが応答したら再削除、"
                        "遅くとも次回の起動時）"),
        removed.text());
}

void logRetried(bool removal)
{
    log(removal ? QStringLiteral(
                "AuthService: 鍵ストアからトークンを削除しました（ログアウト完了）")
                : QStringLiteral("AuthService: ログイン情報を鍵ストアに保存しました"));
}

} // namespace

BoolNotifier &StoredLogin::removalPending()
{
    // Allocated on first use and never deleted, so the notifier stays valid until the process
    // ends.
    static auto *pending = new BoolNotifier;
    return *pending;
}

BoolNotifier &StoredLogin::writePending()
{
    static auto *pending = new BoolNotifier;
    return *pending;
}

void StoredLogin::resetForTest()
{
    removalPending().setValue(false);
    writePending().setValue(false);
}

QCoro::Task<SecureStoreResult> StoredLogin::read()
{
    const SecureStoreResult read = co_await SecureStore::instance().read(tokenKey);
    if (!read.isDone())
        logReadFailure(read);
    co_return read;
}

QCoro::Task<bool> StoredLogin::write(QString token)
{
    // Noted before the key store is asked; it replaces a removal an earlier logout still owes,
    // which would remove this token.
    KeyStoreJournal::tryNote(tokenKey, Owed::write, QStringLiteral("login"));
    // A new login ends any in-run removal, so the page stops showing it.
    removalPending().setValue(false);
    const SecureStoreResult written = co_await SecureStore::instance().write(tokenKey, token);
    // The note is cleared only while it still says write. If a logout noted a removal meanwhile,
    // that note stays for the removal to settle.
    if (written.isDone() && owes(Owed::write)) {
        KeyStoreJournal::tryNote(tokenKey, std::nullopt, QStringLiteral("login"));
        writePending().setValue(false);
        co_return true;
    }
    if (written.isDone())
        co_return true; // a logout replaced it meanwhile
    logWriteFailure(written);
    // The journal note, if tryNote stored it, stays in place, so a restart still knows that this
    // login never reached the store.
    writePending().setValue(true);
    co_return false;
}

QCoro::Task<StoredLogin::Removal> StoredLogin::remove()
{
    // A token whose write is pending goes with the login: nothing is to be written any more.
    writePending().setValue(false);
    // Records whether the journal accepted the note; this decides below between pending and
    // pendingThisRunOnly.
    const bool noted = KeyStoreJournal::tryNote(tokenKey, Owed::remove, QStringLiteral("logout"));
    const SecureStoreResult removed = co_await SecureStore::instance().remove(tokenKey);
    if (removed.isDone()) {
        // A login made during the await has replaced the note with a write, which is not cleared
        // here.
        if (owes(Owed::remove))
            KeyStoreJournal::tryNote(tokenKey, std::nullopt, QStringLiteral("logout"));
        removalPending().setValue(false);
        co_return Removal::done;
    }
    logRemovalFailure(removed);
    removalPending().setValue(true);
    // For example, if the store timed out and the preferences refused the note, the result is
    // pendingThisRunOnly: a restart finds the token still stored.
    co_return noted ? Removal::pending : Removal::pendingThisRunOnly;
}

bool StoredLogin::removalOwed()
{
    const bool owed = owes(Owed::remove);
    // Logged only when the owed removal was noted by an earlier run, not by this one.
    if (owed && !KeyStoreJournal::notedThisRun(tokenKey))
        log(QStringLiteral(
                "AuthService.init: 前回削除できなかったトークンを鍵ストアから削除します"));
    return owed;
}

bool StoredLogin::takeUnsavedLogin(bool tokenFound)
{
    // Acts only on a write noted by an earlier run; a write noted by this run is still being
    // handled.
    if (!owes(Owed::write) || KeyStoreJournal::notedThisRun(tokenKey))
        return false;
    // What the key store holds now is what the earlier run's write left.
    KeyStoreJournal::tryNote(tokenKey, std::nullopt, QStringLiteral("start"));
    // A token found means the earlier write did arrive, so false; no token means the login was
    // lost.
    return !tokenFound;
}

QCoro::Task<> StoredLogin::retry(QString heldToken)
{
    // What the journal owes, or what this run holds when the preferences could not note it.
    SecureStore &secrets = SecureStore::instance();
    // Removal is settled before any write. The journal's note is carried out when there is one;
    // otherwise the in-run flag repeats the plain removal.
    if (owes(Owed::remove) || removalPending().value()) {
        bool settled = false;
        if (owes(Owed::remove)) {
            // carryOut performs what the journal owes for the key, and its result says whether
            // that is settled.
            settled = co_await KeyStoreJournal::carryOut(tokenKey);
        } else {
            const SecureStoreResult removed = co_await secrets.remove(tokenKey);
            settled = removed.isDone();
        }
        // A login made meanwhile ends the removal itself.
        if (settled && removalPending().value()) {
            logRetried(true);
            removalPending().setValue(false);
        }
    }
    // With no held token nothing could be written, so a pending write waits until there is one.
    if ((owes(Owed::write) || writePending().value()) && !heldToken.isEmpty()) {
        bool settled = false;
        if (owes(Owed::write)) {
            settled = co_await KeyStoreJournal::carryOut(tokenKey);
        } else {
            const SecureStoreResult written = co_await secrets.write(tokenKey, heldToken);
            settled = written.isDone();
        }
        if (settled && writePending().value()) {
            logRetried(false);
            writePending().setValue(false);
        }
    }
}

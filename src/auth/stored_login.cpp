#include "auth/stored_login.h"

#include "utils/debug_logger.h"
#include "utils/preference_keys.h"
#include "utils/preferences_store.h"
#include "utils/secure_store.h"

namespace {

void log(const QString &message, const QString &error = QString())
{
    DebugLogger::instance().log(message, error);
}

// Notes (or clears) a pending operation in the preferences; false when they cannot be written.
bool note(const QString &key, bool pending)
{
    try {
        if (pending)
            PreferencesStore::setBool(key, true);
        else if (PreferencesStore::contains(key))
            PreferencesStore::remove(key);
    } catch (const PreferencesError &error) {
        log(QStringLiteral("StoredLogin: 設定ファイルに書き込めないため、鍵ストアの確認待ちを記録"
                           "できません key=")
                    + key,
            QString::fromUtf8(error.what()));
        return false;
    }
    return true;
}

bool noted(const QString &key)
{
    return PreferencesStore::getBool(key).value_or(false);
}

QString whyNot(const SecureStoreResult &result)
{
    return result.outcome() == SecureStoreResult::Outcome::refused
            ? QStringLiteral("鍵ストアが拒否したため")
            : QStringLiteral("鍵ストアが応答しないため");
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
    const SecureStoreResult read =
            co_await SecureStore::instance().read(PreferenceKeys::hubAuthToken);
    if (!read.isDone())
        logReadFailure(read);
    co_return read;
}

QCoro::Task<bool> StoredLogin::write(QString token)
{
    // The earlier login's token is replaced now: removing it later would remove this one.
    if (removalPending().value() || noted(PreferenceKeys::hubTokenRemovalPending)) {
        note(PreferenceKeys::hubTokenRemovalPending, false);
        removalPending().setValue(false);
    }
    const SecureStoreResult written =
            co_await SecureStore::instance().write(PreferenceKeys::hubAuthToken, token);
    if (written.isDone()) {
        if (noted(PreferenceKeys::hubTokenWritePending))
            note(PreferenceKeys::hubTokenWritePending, false);
        writePending().setValue(false);
        co_return true;
    }
    logWriteFailure(written);
    note(PreferenceKeys::hubTokenWritePending, true);
    writePending().setValue(true);
    co_return false;
}

QCoro::Task<StoredLogin::Removal> StoredLogin::remove(bool noteForNextStart)
{
    // A token whose write is pending goes with the login: nothing is to be written any more.
    writePending().setValue(false);
    const SecureStoreResult removed =
            co_await SecureStore::instance().remove(PreferenceKeys::hubAuthToken);
    if (removed.isDone()) {
        note(PreferenceKeys::hubTokenWritePending, false);
        note(PreferenceKeys::hubTokenRemovalPending, false);
        removalPending().setValue(false);
        co_return Removal::done;
    }
    logRemovalFailure(removed);
    removalPending().setValue(true);
    const bool notedNow = !noteForNextStart || note(PreferenceKeys::hubTokenRemovalPending, true);
    co_return notedNow ? Removal::pending : Removal::pendingThisRunOnly;
}

bool StoredLogin::removalNoted()
{
    const bool pending = noted(PreferenceKeys::hubTokenRemovalPending);
    if (pending)
        log(QStringLiteral(
                "AuthService.init: 前回削除できなかったトークンを鍵ストアから削除します"));
    return pending;
}

bool StoredLogin::takeUnsavedLogin()
{
    if (!noted(PreferenceKeys::hubTokenWritePending))
        return false;
    note(PreferenceKeys::hubTokenWritePending, false);
    return true;
}

QCoro::Task<> StoredLogin::retry(QString heldToken)
{
    SecureStore &secrets = SecureStore::instance();
    if (removalPending().value()) {
        // Carried out late, or removed now.
        SecureStoreResult removed = SecureStoreResult::done();
        if (secrets.holdsForThisRunOnly(PreferenceKeys::hubAuthToken))
            removed = co_await secrets.remove(PreferenceKeys::hubAuthToken);
        // A login made meanwhile ends the pending removal itself.
        if (removed.isDone() && removalPending().value()) {
            logRetried(true);
            note(PreferenceKeys::hubTokenRemovalPending, false);
            removalPending().setValue(false);
        }
    }
    if (writePending().value() && !heldToken.isEmpty()) {
        SecureStoreResult written = SecureStoreResult::done();
        if (secrets.holdsForThisRunOnly(PreferenceKeys::hubAuthToken))
            written = co_await secrets.write(PreferenceKeys::hubAuthToken, heldToken);
        if (written.isDone() && writePending().value()) {
            logRetried(false);
            note(PreferenceKeys::hubTokenWritePending, false);
            writePending().setValue(false);
        }
    }
}

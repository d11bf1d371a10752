#pragma once

#include "sip/accounts/sip_account.h"
#include "sip/sync/sync_run_result.h"
#include "sip/sync/sync_run_summary.h"

#include <QDateTime>
#include <QList>
#include <QScopeGuard>
#include <QWidget>

#include <qcorotask.h>

#include <functional>
#include <optional>

class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class SipSettingsSwitchingOverlay;

// "未同期" without a time; otherwise "最終同期: " and the local time as yyyy-MM-dd HH:mm (the
// year unpadded).
QString formatLastSyncedSubtitle(const std::optional<QDateTime> &time);

// The page of the stored SIP accounts: one card per account (the organisation's extension is
// never shown), a tap makes an account active or, on the active one, leaves none active; the
// pencil opens the edit page, a drag to the left deletes after a question. While logged in to
// the hub it switches device sync on and off and runs a sync by hand.
//
// Every write re-reads the store first and changes only the account it is about, so that what a
// background sync stored meanwhile stays; the list follows the store's revision.
class SipSettingsScreen : public QWidget
{
    Q_OBJECT

public:
    // Awaited after a new active account id has been stored; none when no account is active.
    using ActiveAccountChanged = std::function<QCoro::Task<>(std::optional<SipAccount>)>;

    // How long the switching overlay stays at least.
    static constexpr std::chrono::milliseconds minimumSwitchTime{600};

    explicit SipSettingsScreen(ActiveAccountChanged onActiveAccountChanged,
                               QWidget *parent = nullptr);

    const ActiveAccountChanged &onActiveAccountChanged() const { return _onActiveAccountChanged; }

    bool isLoading() const { return _loading; }
    bool isSwitching() const { return _switchingId.has_value(); }
    bool isSyncing() const { return _syncing; }

Q_SIGNALS:
    // The shown state changed (tests wait on it).
    void stateChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Runs a user's action; a failure is logged and, while the page is shown, reported with the
    // prefix and the user text of the failure.
    QCoro::Task<> _reporting(QCoro::Task<> action, const char *failurePrefix);
    QCoro::Task<> _load();
    QCoro::Task<> _reloadFromStore();
    QCoro::Task<> _enforceLoginRestrictions();
    QCoro::Task<> _refreshMembership();
    QCoro::Task<> _setActive(SipAccount account);
    // Shows the switching overlay on the card while the phone screen switches to `target`
    // (storing it as the active account first when asked), for at least the minimum time.
    QCoro::Task<> _switchWithOverlay(QString cardId, std::optional<SipAccount> target,
                                     bool storeActiveId);
    QCoro::Task<> _addAccount();
    QCoro::Task<> _editAccount(SipAccount account);
    QCoro::Task<> _deleteAccount(SipAccount account);
    QCoro::Task<> _performAccountDeletion(SipAccount account);
    void _onSyncToggle(bool value);
    QCoro::Task<> _enableSync();
    QCoro::Task<> _disableSync();
    // `quietWhenUnchanged`: a run after a save, which has told the user already, says nothing
    // when it changed nothing.
    QCoro::Task<> _runManualSync(bool quietWhenUnchanged = false);
    // A run after a save; `unsavedNotice`: what the save told of a password held for this run
    // only, which stays on screen with what the run says.
    QCoro::Task<> _autoSyncIfEnabled(std::optional<QString> unsavedNotice);
    QCoro::Task<SyncDeletionsDecided> _resolveDeletionCandidates(QList<SipAccount> candidates);
    // Marks an enable, disable or run as going on until the guard goes, however it ends.
    QScopeGuard<std::function<void()>> _syncingScope();
    void _showFailedRunMessage(const SyncRunResult &result);

    QList<SipAccount> _visibleAccounts() const;
    bool _isAccountEnabled(const SipAccount &account) const;
    bool _isBusy() const { return _switchingId.has_value(); }
    void _showMessage(const QString &text);
    // What a stored add or edit tells: `text`, unless its password is kept for this run only
    // (answered: that notice).
    std::optional<QString> _showSaved(const QString &text);
    void _showRunSummary(const SyncRunResult &result);
    void _rebuild();
    QWidget *_buildEmptyNotice();
    QWidget *_buildSyncSection();
    QWidget *_buildManualSyncButton();
    void _placeFloatingButton();

    ActiveAccountChanged _onActiveAccountChanged;

    QList<SipAccount> _accounts;
    std::optional<QString> _activeId;
    bool _loading = true;
    std::optional<QString> _switchingId;
    // Shown with every message of the sync run that follows a save (_autoSyncIfEnabled).
    std::optional<QString> _unsavedNotice;
    bool _syncEnabled = false;
    bool _syncing = false;
    std::optional<QDateTime> _lastSynced;
    int _reloadGeneration = 0;

    QStackedWidget *_pages;
    QWidget *_listArea;
    QScrollArea *_scroll;
    QVBoxLayout *_column;
    SipSettingsSwitchingOverlay *_overlay;
    QPushButton *_addButton;
};

/*
 * Runs the SIP accounts settings page. A stacked widget shows a loading ring until the first load,
 * then a scrolling centred column of account cards, with sync controls when logged in to the hub,
 * a floating add button and a switching overlay. The page's state lives in members such as
 * _accounts, _activeId, _switchingId, _syncEnabled, _syncing and _lastSynced, and _rebuild
 * recreates the whole column from them. User actions run as unawaited coroutines wrapped in
 * _reporting, which logs a failure and shows it after a prefix. After awaits, the coroutines check
 * a QPointer or use guardedStep so that a screen destroyed meanwhile is not touched. Changes are
 * written through AccountRepository, the phone screen hears of active-account changes through the
 * callback given at construction, and each store revision triggers a reload.
 */
#include "sip/screens/sip_settings_screen.h"

#include "auth/auth_service.h"
#include "sip/accounts/account_repository.h"
#include "sip/accounts/registration_chain.h"
#include "sip/accounts/registration_rules.h"
#include "sip/accounts/unsaved_password_notice.h"
#include "sip/active_call_signal.h"
#include "sip/screens/account_edit_result.h"
#include "sip/screens/login_required_dialog.h"
#include "sip/screens/sip_account_edit_screen.h"
#include "sip/screens/sip_settings_account_card.h"
#include "sip/screens/sip_settings_switching_overlay.h"
#include "sip/screens/sync_deletion_dialog.h"
#include "sip/screens/sync_status_bar.h"
#include "sip/sync/sip_account_sync_api.h"
#include "sip/sync/sip_account_sync_coordinator.h"
#include "sip/sync/sip_account_sync_engine.h"
#include "sip/sync/sync_failure_text.h"
#include "sip/sync/sync_run_summary.h"
#include "theme/app_theme.h"
#include "utils/debug_logger.h"
#include "utils/error_text.h"
#include "utils/guarded_step.h"
#include "utils/task_outcome.h"
#include "utils/unawaited.h"
#include "utils/user_facing_error.h"
#include "variant/app_variant.h"
#include "variant/brand_terms.h"
#include "widgets/app_bar.h"
#include "widgets/app_dialog.h"
#include "widgets/app_message.h"
#include "widgets/icon_label.h"
#include "widgets/line_icon.h"
#include "widgets/navigator.h"
#include "widgets/progress_ring.h"
#include "widgets/setting_help.h"
#include "widgets/switch_control.h"

#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <qcorotimer.h>

namespace {

// The column is capped at this width and kept centred by the stretches in _rebuild.
constexpr int maxColumnWidth = 480;

const QString refusalNotice =
        QStringLiteral("同期が許可されていません。組織の管理者にお問い合わせください。");
const QString networkFailure =
        QStringLiteral("同期に失敗しました。ネットワークを確認してください。");
// Put before a sync run's own failure text in _showFailedRunMessage.
const QString syncFetchFailedPrefix = QStringLiteral("同期に失敗しました: ");
// Texts of the coroutines below, which must not build non-ASCII literals themselves (GCC 12).
const QString loadFailedLog = QStringLiteral("[sip-settings] アカウントを読み込めませんでした: ");
const QString loadFailedText = QStringLiteral("SIP アカウントを読み込めませんでした。");
const QString membershipFailedLog = QStringLiteral("[sip-settings] 組織情報の更新に失敗しました: ");
const QString deleteFailedPrefix = QStringLiteral("削除に失敗しました: ");
const QString syncEnabledText = QStringLiteral("同期を有効にしました。");
const QString syncDisabledText = QStringLiteral("同期を無効にしました。");
const QString noDifferenceText = QStringLiteral("差分はありません。");
const QString syncedWithoutChangesText = QStringLiteral("同期しました（差分なし）。");
const QString savedText = QStringLiteral("保存しました");
const QString addedText = QStringLiteral("追加しました");

QString twoDigits(int value)
{
    // Pads to two digits with a leading zero, so 7 becomes 07.
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

bool isYes(const QVariant &answer)
{
    // Only a bool true counts as yes; a dismissed dialog or an answer of any other type counts as
    // no.
    return answer.typeId() == QMetaType::Bool && answer.toBool();
}

// Built outside the coroutine: brace-initialised lists inside coroutine bodies trip GCC 12.
AppDialog *deleteQuestion(const SipAccount &account)
{
    QList<AppDialogButton> buttons;
    buttons.append(AppDialogButton(QStringLiteral("キャンセル"), false));
    buttons.append(AppDialogButton(QStringLiteral("削除"), true, true));
    // The account label is quoted in the question, so the user sees which account is meant.
    return new AppDialog(
            QStringLiteral("アカウントを削除"),
            QStringLiteral("「") + account.label() + QStringLiteral("」を削除しますか？"), buttons);
}

// Runs the phone screen's switch without waiting for it; the callback is held by the task.
QCoro::Task<> tellDetached(SipSettingsScreen::ActiveAccountChanged callback,
                           std::optional<SipAccount> account)
{
    // The account is taken by value as well, so both arguments live in the coroutine frame even
    // after the screen is gone.
    co_await callback(std::move(account));
}

std::optional<AccountEditResult> editResultOf(const QVariant &value)
{
    // A value that does not hold exactly an AccountEditResult, such as an edit page closed without
    // an answer, gives nullopt, which callers treat as nothing done.
    if (value.metaType() != QMetaType::fromType<AccountEditResult>())
        return std::nullopt;
    return value.value<AccountEditResult>();
}

QList<SipAccount> withoutAccount(const QList<SipAccount> &accounts, const QString &id)
{
    // Drops every entry with that id and keeps the others in their order.
    QList<SipAccount> kept;
    for (const SipAccount &account : accounts) {
        if (account.id() != id)
            kept.append(account);
    }
    return kept;
}

bool containsId(const QList<SipAccount> &accounts, const QString &id)
{
    for (const SipAccount &account : accounts) {
        if (account.id() == id)
            return true;
    }
    return false;
}

std::optional<SipAccount> accountWithId(const QList<SipAccount> &accounts,
                                        const std::optional<QString> &id)
{
    // An empty id matches nothing, so a store with no active id gives nullopt.
    for (const SipAccount &account : accounts) {
        if (id && account.id() == *id)
            return account;
    }
    return std::nullopt;
}

std::optional<QString> idOf(const std::optional<SipAccount> &account)
{
    if (!account)
        return std::nullopt;
    return account->id();
}

QString deleteFailureText(const SipAccountSyncDeleteResult &result)
{
    return deleteFailedPrefix + SyncFailureText::ofDelete(result);
}

QLabel *greyText(const QString &name, const QString &text)
{
    auto *label = new QLabel(text);
    label->setObjectName(name);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: %1; font-size: 13px;").arg(appTheme().body.name()));
    return label;
}

// The disabled state greys both the text and the border, which the manual sync button uses while a
// run is going.
QPushButton *outlinedButton(const QString &name, const QString &text)
{
    auto *button = new QPushButton(text);
    button->setObjectName(name);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1;"
                                         " border: 1px solid %1; }"
                                         "QPushButton:disabled { color: #9E9E9E;"
                                         " border-color: #BDBDBD; background: transparent; }")
                                  .arg(appTheme().navy.name()));
    return button;
}

// The prefixes of the failures the user's actions report.
const char *const savingFailed = "アカウントを保存できませんでした: ";
const char *const deletionFailed = "アカウントを削除できませんでした: ";
const char *const switchFailed = "アカウントを切り替えられませんでした: ";
const char *const syncSwitchFailed = "同期の設定を保存できませんでした: ";
const char *const syncFailed = "同期できませんでした: ";

// What the store action of an edit page wrote, for the list page to show once the edit page
// has answered.
struct StoredAccounts
{
    // The list exactly as it was written, sorted for display.
    QList<SipAccount> accounts;
    // Set only by storeAddedAccount, when the new account became the active one.
    bool madeActive = false;
    // An edited account as it was stored before the edit.
    std::optional<SipAccount> previous;
};

// Adds the account to the store as it is now (a sync may have written while the edit page was
// open) and makes it active when none is.
QCoro::Task<> storeAddedAccount(SipAccount added, std::shared_ptr<StoredAccounts> into)
{
    // The store is reloaded here rather than taken from the page, so writes made while the edit
    // page was open are kept.
    QList<SipAccount> stored = co_await AccountRepository::loadAll();
    stored.append(added);
    const QList<SipAccount> sorted = sortAccountsForDisplay(stored);
    // The account is made active only when no active id is stored at all.
    const bool makeActive = !AccountRepository::loadActiveId().has_value();
    // With the active id in the same write: a failure adds nothing and makes nothing active.
    if (makeActive) {
        const std::optional<QString> activeId = added.id();
        co_await AccountRepository::saveAllWithActiveId(sorted, activeId);
    } else {
        co_await AccountRepository::saveAll(sorted);
    }
    // The results are filled in only after the write has finished; a failed write throws before
    // this point and leaves them at their defaults.
    into->accounts = sorted;
    into->madeActive = makeActive;
}

// Replaces only this account in the store as it is now.
QCoro::Task<> storeEditedAccount(SipAccount account, std::shared_ptr<StoredAccounts> into)
{
    QList<SipAccount> stored = co_await AccountRepository::loadAll();
    // The stored entry is captured before it is replaced, so _editAccount can later compare the
    // old and new registration settings.
    into->previous = accountWithId(stored, account.id());
    bool replaced = false;
    for (SipAccount &entry : stored) {
        if (entry.id() == account.id()) {
            entry = account;
            replaced = true;
        }
    }
    // If the account has left the store meanwhile, for example through a sync, the edit puts it
    // back.
    if (!replaced)
        stored.append(account);
    const QList<SipAccount> sorted = sortAccountsForDisplay(stored);
    co_await AccountRepository::saveAll(sorted);
    into->accounts = sorted;
}

} // namespace

QString formatLastSyncedSubtitle(const std::optional<QDateTime> &time)
{
    // No time gives the not-synced text. Otherwise the time is shown in local time, with the year
    // unpadded and the month, day, hour and minute in two digits.
    if (!time)
        return QStringLiteral("未同期");
    const QDateTime local = time->toLocalTime();
    const QDate date = local.date();
    return QStringLiteral("最終同期: ") + QString::number(date.year()) + QLatin1Char('-')
            + twoDigits(date.month()) + QLatin1Char('-') + twoDigits(date.day()) + QLatin1Char(' ')
            + twoDigits(local.time().hour()) + QLatin1Char(':') + twoDigits(local.time().minute());
}

SipSettingsScreen::SipSettingsScreen(ActiveAccountChanged onActiveAccountChanged, QWidget *parent)
    : QWidget(parent),
      _onActiveAccountChanged(std::move(onActiveAccountChanged)),
      _pages(new QStackedWidget),
      _listArea(new QWidget),
      _scroll(new QScrollArea),
      _column(nullptr),
      _overlay(nullptr),
      _addButton(new QPushButton(QStringLiteral("追加")))
{
    setObjectName(QStringLiteral("SipSettingsScreen"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *bar = new AppBar(QStringLiteral("SIPアカウント"), this, this);
    bar->addAction(new GuideHelpButton(AppVariant::usageGuideUrl()));
    layout->addWidget(bar);

    // Page 0 is the loading ring and page 1 is the list area; _rebuild picks between them from
    // _loading.
    auto *loadingPage = new QWidget;
    auto *loadingLayout = new QVBoxLayout(loadingPage);
    loadingLayout->addWidget(new ProgressRing(appTheme().navy, 28), 0, Qt::AlignCenter);
    _pages->addWidget(loadingPage);

    _scroll->setObjectName(QStringLiteral("sipSettingsList"));
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    auto *areaLayout = new QVBoxLayout(_listArea);
    areaLayout->setContentsMargins(0, 0, 0, 0);
    areaLayout->addWidget(_scroll);
    // The overlay and the add button are children of the list area but not of its layout, so they
    // float above the scroll area and are placed by _placeFloatingButton.
    _overlay = new SipSettingsSwitchingOverlay(_listArea);
    _overlay->hide();
    _addButton->setObjectName(QStringLiteral("sipSettingsAdd"));
    _addButton->setParent(_listArea);
    _addButton->setIcon(lineIcon(LineIcon::plus, Qt::white, 20));
    _addButton->setCursor(Qt::PointingHandCursor);
    _addButton->setStyleSheet(
            QStringLiteral("QPushButton { border-radius: 24px; padding: 12px 22px; }"));
    _addButton->hide();
    connect(_addButton, &QPushButton::clicked, this,
            [this] { runUnawaited(_reporting(_addAccount(), savingFailed)); });
    // The filter re-places the floating widgets whenever the list area is resized.
    _listArea->installEventFilter(this);
    _pages->addWidget(_listArea);
    layout->addWidget(_pages, 1);
    layout->addWidget(new SyncStatusBar(this));

    // Every store revision reloads the list, including revisions caused by this page's own writes.
    connect(&AccountRepository::revision(), &RevisionNotifier::changed, this,
            [this] { runUnawaited(_reloadFromStore()); });
    runUnawaited(_load());
}

bool SipSettingsScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _listArea && event->type() == QEvent::Resize)
        _placeFloatingButton();
    // The filter never consumes an event; it only reacts to resizes.
    return QWidget::eventFilter(watched, event);
}

void SipSettingsScreen::_placeFloatingButton()
{
    _overlay->setGeometry(_listArea->rect());
    _addButton->adjustSize();
    const QSize size = _addButton->sizeHint();
    // The button sits 20 px from the bottom-right corner. A 400x600 area with a 120x48 hint places
    // it at (260, 532).
    _addButton->setGeometry(_listArea->width() - size.width() - 20,
                            _listArea->height() - size.height() - 20, size.width(), size.height());
    _addButton->raise();
    // The overlay is raised last so that it covers the add button during a switch.
    _overlay->raise();
}

QList<SipAccount> SipSettingsScreen::_visibleAccounts() const
{
    // The organisation's extension is the hub's to manage and stays out of the list, unless it
    // is the line in use (a revoked active account hands over to it): the list always shows
    // which line is active.
    QList<SipAccount> visible;
    for (const SipAccount &account : _accounts) {
        if (!account.isPbxExtension() || account.id() == _activeId)
            visible.append(account);
    }
    return visible;
}

bool SipSettingsScreen::_isAccountEnabled(const SipAccount &account) const
{
    // The result depends on the hub login state, so the same account can be usable at one time and
    // not at another.
    return isAccountUsable(account, isLoggedInToHub());
}

void SipSettingsScreen::_showMessage(const QString &text)
{
    showAppMessage(this, text);
}

QCoro::Task<> SipSettingsScreen::_reporting(QCoro::Task<> action, const char *failurePrefix)
{
    // The pointer is taken before the await. A failure is logged even when the screen is gone, but
    // the message is shown only while the screen lives.
    const QPointer<SipSettingsScreen> self(this);
    const TaskOutcome<void> outcome = co_await outcomeOf(std::move(action));
    if (!outcome.failure)
        co_return;
    DebugLogger::instance().log(QString::fromUtf8("SipSettingsScreen: ")
                                        + QString::fromUtf8(failurePrefix),
                                errorText(outcome.failure));
    if (self)
        _showMessage(QString::fromUtf8(failurePrefix) + userFacingError(outcome.failure));
}

void SipSettingsScreen::_showSaved(const QString &text)
{
    // A password kept only for this run is what the user must hear of the save.
    const std::optional<QString> notice = UnsavedPasswordNotice::instance().take();
    _showMessage(notice.value_or(text));
}

QCoro::Task<> SipSettingsScreen::_load()
{
    const QPointer<SipSettingsScreen> self(this);
    QList<SipAccount> accounts;
    try {
        // A failed load leaves the list empty. The page still leaves the loading state and then
        // shows the empty notice.
        accounts = co_await AccountRepository::loadAll();
    } catch (const std::exception &error) {
        DebugLogger::instance().log(loadFailedLog + QString::fromUtf8(error.what()));
        if (self)
            self->_showMessage(loadFailedText);
    }
    if (!self)
        co_return;
    _accounts = accounts;
    _activeId = AccountRepository::loadActiveId();
    _syncEnabled = AccountRepository::loadSyncEnabled();
    _lastSynced = AccountRepository::loadLastSyncedAt();
    // Cleared before _rebuild so that the list page is shown and _reloadFromStore stops ignoring
    // revisions.
    _loading = false;
    _rebuild();
    co_await _enforceLoginRestrictions();
    if (!self)
        co_return;
    runUnawaited(_refreshMembership());
}

QCoro::Task<> SipSettingsScreen::_reloadFromStore()
{
    // While loading, _load reads the store itself, so a revision needs no reload.
    if (_loading)
        co_return;
    // Each reload takes a new number, and only the latest one applies its result. If reloads 1 and
    // 2 overlap and 1 finishes later, its generation 1 no longer matches 2 and it is dropped.
    const int generation = ++_reloadGeneration;
    const std::optional<QList<SipAccount>> accounts =
            co_await guardedStep(this, AccountRepository::loadAll());
    if (!accounts || generation != _reloadGeneration)
        co_return;
    _accounts = *accounts;
    // A switch in progress shows its target until it has ended.
    if (!_switchingId)
        _activeId = AccountRepository::loadActiveId();
    _rebuild();
}

QCoro::Task<> SipSettingsScreen::_enforceLoginRestrictions()
{
    // This applies only when the user is logged out and some account is active. The loop returns
    // if the active account is still usable.
    if (isLoggedInToHub() || !_activeId)
        co_return;
    for (const SipAccount &account : std::as_const(_accounts)) {
        if (account.id() == *_activeId && _isAccountEnabled(account))
            co_return;
    }
    const ActiveAccountChanged callback = _onActiveAccountChanged;
    // The stored active id is cleared first; the page clears its own copy only after the phone
    // screen has been told.
    co_await AccountRepository::saveActiveId(std::nullopt);
    const bool shown = co_await guardedStep(this, callback(std::nullopt));
    if (!shown)
        co_return;
    _activeId.reset();
    _rebuild();
}

QCoro::Task<> SipSettingsScreen::_refreshMembership()
{
    // Fetching membership needs a hub login; a failure is only logged.
    if (!isLoggedInToHub())
        co_return;
    try {
        co_await AuthService::fetchMembership();
    } catch (const std::exception &error) {
        DebugLogger::instance().log(membershipFailedLog + QString::fromUtf8(error.what()));
    }
}

QCoro::Task<> SipSettingsScreen::_setActive(SipAccount account)
{
    // Returns early while the page is busy, and for an account that cannot be used now.
    if (_isBusy() || !_isAccountEnabled(account))
        co_return;
    std::optional<SipAccount> target;
    // Tapping the active card clears the selection. With A active, tapping A gives no target, and
    // tapping B targets B.
    if (account.id() != _activeId)
        target = account;
    // Set before the switch so the card shows its new state at once; if the switch fails,
    // _switchWithOverlay restores the stored id.
    _activeId = idOf(target);
    co_await _switchWithOverlay(account.id(), target, true);
}

QCoro::Task<> SipSettingsScreen::_switchWithOverlay(QString cardId,
                                                    std::optional<SipAccount> target,
                                                    bool storeActiveId)
{
    const QPointer<SipSettingsScreen> self(this);
    // Naming the card makes _rebuild draw its ring until the switch ends.
    _switchingId = cardId;
    // A switch the user asked for stores its target; the active account saved with new
    // settings (a keep-alive, a password) stays the one it was and only connects anew.
    _overlay->setText(storeActiveId ? QStringLiteral("アカウントを切り替えています…")
                                    : QStringLiteral("新しい設定で接続しています…"));
    _rebuild();
    // Copied before the awaits, so the member is not read after the screen could be gone.
    const ActiveAccountChanged callback = _onActiveAccountChanged;
    QElapsedTimer shownFor;
    shownFor.start();
    try {
        // One turn of the event loop, so that the overlay is drawn before the work starts.
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        if (storeActiveId)
            co_await AccountRepository::saveActiveId(idOf(target));
        // Starting the switch and the minimum timer together makes the overlay last as long as
        // whichever takes longer.
        QCoro::Task<> switching = callback(target);
        QCoro::Task<> minimum = QCoro::sleepFor(minimumSwitchTime);
        co_await std::move(switching);
        co_await std::move(minimum);
        // A coarse timer may fire a little early; the overlay still stays its whole minimum.
        while (shownFor.elapsed() < minimumSwitchTime.count()) {
            const std::chrono::milliseconds left(minimumSwitchTime.count() - shownFor.elapsed());
            co_await QCoro::sleepFor(left);
        }
    } catch (...) {
        // A switch that failed shows the active account that is stored, not its target.
        if (self) {
            _switchingId.reset();
            _activeId = AccountRepository::loadActiveId();
            _rebuild();
        }
        // Rethrown so that _reporting logs the failure and shows it.
        throw;
    }
    if (!self)
        co_return;
    _switchingId.reset();
    _rebuild();
}

QCoro::Task<> SipSettingsScreen::_addAccount()
{
    Navigator *navigator = Navigator::of(this);
    // The edit page is pushed through the navigator; without one, nothing happens.
    if (!navigator)
        co_return;
    auto *editor = new SipAccountEditScreen(std::nullopt);
    // Stored before the edit page answers, so that a failed write leaves the edit in its form.
    const auto stored = std::make_shared<StoredAccounts>();
    editor->setStoreAction(
            [stored](SipAccount added) { return storeAddedAccount(std::move(added), stored); });
    // An empty answer means the screen was destroyed while the edit page was open.
    const std::optional<QVariant> answer = co_await guardedStep(this, navigator->push(editor));
    if (!answer)
        co_return;
    const std::optional<AccountEditResult> result = editResultOf(*answer);
    if (!result || !std::holds_alternative<AccountEditSaved>(*result))
        co_return;
    const SipAccount added = std::get<AccountEditSaved>(*result).account;
    // The list comes from what the store action wrote, not from a new load.
    _accounts = stored->accounts;
    if (stored->madeActive)
        _activeId = added.id();
    _rebuild();
    _showSaved(addedText);
    // Runs only after the page has been updated and the save message shown.
    co_await _autoSyncIfEnabled();
}

QCoro::Task<> SipSettingsScreen::_editAccount(SipAccount account)
{
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    auto *editor = new SipAccountEditScreen(account);
    const auto stored = std::make_shared<StoredAccounts>();
    editor->setStoreAction(
            [stored](SipAccount edited) { return storeEditedAccount(std::move(edited), stored); });
    const std::optional<QVariant> answer = co_await guardedStep(this, navigator->push(editor));
    if (!answer)
        co_return;
    const std::optional<AccountEditResult> result = editResultOf(*answer);
    if (!result)
        co_return;
    // A deletion chosen on the edit page goes straight to the deletion without the confirmation
    // dialog.
    if (std::holds_alternative<AccountEditDeleted>(*result)) {
        co_await _performAccountDeletion(account);
        co_return;
    }
    const SipAccount saved = std::get<AccountEditSaved>(*result).account;
    _accounts = stored->accounts;
    _rebuild();
    _showSaved(savedText);
    // The active account goes on with the saved settings at once, as a switch to it would.
    const bool isActive = AccountRepository::loadActiveId() == saved.id();
    // A missing previous entry counts as a change.
    const bool changed = !stored->previous || !registersAlike(*stored->previous, saved);
    // Only the active account is reconnected, and only when its registration settings differ.
    if (isActive && changed && ActiveCallSignal::callUp()) {
        // The new settings wait for the end of the call, which the phone shows: nothing
        // switches now, so no switching overlay.
        const ActiveAccountChanged callback = _onActiveAccountChanged;
        const bool shown = co_await guardedStep(this, callback(saved));
        if (!shown)
            co_return;
    } else if (isActive && changed) {
        const bool switched =
                co_await guardedStep(this, _switchWithOverlay(saved.id(), saved, false));
        if (!switched)
            co_return;
    }
    co_await _autoSyncIfEnabled();
}

// Asks for confirmation first; only an explicit yes goes on to the deletion.
QCoro::Task<> SipSettingsScreen::_deleteAccount(SipAccount account)
{
    const std::optional<QVariant> answer =
            co_await guardedStep(this, AppDialog::ask(this, deleteQuestion(account)));
    if (!answer || !isYes(*answer))
        co_return;
    co_await _performAccountDeletion(account);
}

QCoro::Task<> SipSettingsScreen::_performAccountDeletion(SipAccount account)
{
    const QPointer<SipSettingsScreen> self(this);
    // Held before the waits: the deletion goes on when the page is left meanwhile.
    const ActiveAccountChanged callback = _onActiveAccountChanged;
    // The hub is asked to delete only a hub account that is not opted out and has a sync id. If
    // the hub refuses, the local copy is kept and the reason shown.
    const bool onHub = account.origin() == AccountOrigin::hub && !account.syncOptOut()
            && account.syncId().has_value();
    if (onHub) {
        const SipAccountSyncDeleteResult deleted =
                co_await SipAccountSyncApi::deleteAccount(*account.syncId());
        if (!deleted.ok) {
            if (self)
                _showMessage(deleteFailureText(deleted));
            co_return;
        }
    }
    const QList<SipAccount> stored = co_await AccountRepository::loadAll();
    const QList<SipAccount> kept = withoutAccount(stored, account.id());
    // Read before the write, because the store may pick a new active account while saving.
    const bool wasActive = AccountRepository::loadActiveId() == account.id();
    // The store makes the first kept account active (or none) when the active one goes.
    co_await AccountRepository::saveAll(kept);
    const std::optional<QString> newActive = AccountRepository::loadActiveId();
    if (wasActive)
        runUnawaited(tellDetached(callback, accountWithId(kept, newActive)));
    if (!self)
        co_return;
    _accounts = kept;
    _activeId = newActive;
    _rebuild();
}

void SipSettingsScreen::_onSyncToggle(bool value)
{
    // Toggles are ignored while a sync is running.
    if (_syncing)
        return;
    runUnawaited(_reporting(value ? _enableSync() : _disableSync(), syncSwitchFailed));
}

QCoro::Task<> SipSettingsScreen::_enableSync()
{
    // The guard clears _syncing and rebuilds on every way out, including early returns and
    // exceptions. This function has no _rebuild of its own, so that final rebuild is what shows
    // its result.
    const auto done = _syncingScope();
    AccountRepository::saveSyncEnabled(true);
    const std::optional<SyncRunResult> result =
            co_await guardedStep(this, SipAccountSyncCoordinator::runOnce());
    if (!result)
        co_return;
    // A failed run rolls back both the stored flag and the page's flag.
    if (result->status != SyncRunStatus::ok && result->status != SyncRunStatus::notModified) {
        AccountRepository::saveSyncEnabled(false);
        _syncEnabled = false;
        _showFailedRunMessage(*result);
        co_return;
    }
    const std::optional<QList<SipAccount>> accounts =
            co_await guardedStep(this, AccountRepository::loadAll());
    if (!accounts)
        co_return;
    // The hub answered, so sync stays on; pushes that failed are tried again by the next run,
    // and until then the time of the last sync stays that of the last run that fully succeeded.
    _syncEnabled = true;
    _accounts = *accounts;
    _lastSynced = AccountRepository::loadLastSyncedAt();
    _showMessage(result->failures.isEmpty() ? syncEnabledText
                                            : syncPushFailureText(result->failures));
}

QCoro::Task<> SipSettingsScreen::_disableSync()
{
    const auto done = _syncingScope();
    AccountRepository::saveSyncEnabled(false);
    // The stored sync ETags are cleared together with the flag.
    AccountRepository::clearAllSyncEtags();
    _syncEnabled = false;
    _showMessage(syncDisabledText);
    co_return;
}

QCoro::Task<> SipSettingsScreen::_autoSyncIfEnabled()
{
    // The save has been told; the run speaks only when it changed something or failed.
    if (_syncEnabled)
        co_await _runManualSync(true);
}

QCoro::Task<> SipSettingsScreen::_runManualSync(bool quietWhenUnchanged)
{
    if (_syncing)
        co_return;
    // The guard also blocks a second run until this one ends.
    const auto done = _syncingScope();
    const std::optional<SyncRunResult> result =
            co_await guardedStep(this, SipAccountSyncCoordinator::runOnce());
    if (!result)
        co_return;
    std::optional<QList<SipAccount>> accounts =
            co_await guardedStep(this, AccountRepository::loadAll());
    if (!accounts)
        co_return;
    // The list and last sync time are refreshed before the status is checked, so a failed run
    // still shows the store as it now is.
    _accounts = *accounts;
    _lastSynced = AccountRepository::loadLastSyncedAt();
    _rebuild();
    if (result->status != SyncRunStatus::ok && result->status != SyncRunStatus::notModified) {
        _showFailedRunMessage(*result);
        co_return;
    }
    SyncDeletionsDecided decided;
    // Only a run with status ok and a plan holding deletion candidates asks the user; a
    // notModified run never does.
    const bool ask = result->status == SyncRunStatus::ok && result->plan
            && !result->plan->deletionCandidates.isEmpty();
    if (ask) {
        const std::optional<SyncDeletionsDecided> resolved = co_await guardedStep(
                this, _resolveDeletionCandidates(result->plan->deletionCandidates));
        if (!resolved)
            co_return;
        decided = *resolved;
        // The dialog may have changed the store, so the list is loaded again.
        accounts = co_await guardedStep(this, AccountRepository::loadAll());
        if (!accounts)
            co_return;
        _accounts = *accounts;
        _lastSynced = AccountRepository::loadLastSyncedAt();
    }
    // An empty summary is replaced by a no-difference text, unless the run was started quietly
    // after a save.
    const QString summary = syncRunSummary(*result, decided);
    if (!summary.isEmpty())
        _showMessage(summary);
    else if (!quietWhenUnchanged)
        _showMessage(result->status == SyncRunStatus::notModified ? noDifferenceText
                                                                  : syncedWithoutChangesText);
}

QScopeGuard<std::function<void()>> SipSettingsScreen::_syncingScope()
{
    _syncing = true;
    _rebuild();
    // Held through a QPointer so that a guard destroyed after the screen leaves it alone.
    const QPointer<SipSettingsScreen> self(this);
    return QScopeGuard<std::function<void()>>([self] {
        if (!self)
            return;
        self->_syncing = false;
        self->_rebuild();
    });
}

void SipSettingsScreen::_showFailedRunMessage(const SyncRunResult &result)
{
    // A login problem and a refusal get fixed texts. Any other failure shows the run's own text
    // when it has one, else a network text.
    if (result.status == SyncRunStatus::unauthenticated)
        _showMessage(BrandTerms::current().loginRequiredSentence());
    else if (result.status == SyncRunStatus::forbidden)
        _showMessage(refusalNotice);
    else if (result.failureText)
        _showMessage(syncFetchFailedPrefix + *result.failureText);
    else
        _showMessage(networkFailure);
}

QCoro::Task<SyncDeletionsDecided>
SipSettingsScreen::_resolveDeletionCandidates(QList<SipAccount> candidates)
{
    const ActiveAccountChanged callback = _onActiveAccountChanged;
    // The outer empty value means the screen is gone, and the inner one means the dialog was
    // dismissed; both return zero counts.
    const std::optional<std::optional<SyncDeletionDecisions>> answered =
            co_await guardedStep(this, SyncDeletionDialog::show(this, candidates));
    SyncDeletionsDecided decided;
    if (!answered || !*answered)
        co_return decided;
    const SyncDeletionDecisions &decisions = **answered;
    QList<SipAccount> accounts = co_await AccountRepository::loadAll();
    const QStringList deleted = decisions.deletedSyncIds();
    const QStringList optedOut = decisions.optOutSyncIds();
    // Deletions are applied before opt-outs.
    if (!deleted.isEmpty())
        accounts = SipAccountSyncEngine::applyDeletions(accounts, deleted);
    if (!optedOut.isEmpty())
        accounts = SipAccountSyncEngine::applyOptOuts(accounts, optedOut);
    const std::optional<QString> activeBefore = AccountRepository::loadActiveId();
    // The store makes the first remaining account active (or none) when the active one goes.
    co_await AccountRepository::saveAll(accounts);
    // The counts come from the decision lists, not from how many stored accounts matched.
    decided.deleted = int(deleted.size());
    decided.optedOut = int(optedOut.size());
    // The phone screen needs telling only when an active account existed and has gone.
    if (!activeBefore || containsId(accounts, *activeBefore))
        co_return decided;
    const std::optional<QString> next = AccountRepository::loadActiveId();
    const bool shown = co_await guardedStep(this, callback(accountWithId(accounts, next)));
    if (!shown)
        co_return decided;
    _activeId = AccountRepository::loadActiveId();
    co_return decided;
}

void SipSettingsScreen::_rebuild()
{
    // Everything below is recreated on each call, so cards and sections always match the current
    // members.
    _pages->setCurrentIndex(_loading ? 0 : 1);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("sipSettingsColumnHolder"));
    auto *centring = new QHBoxLayout(content);
    centring->setContentsMargins(16, 12, 16, 88);
    auto *column = new QWidget;
    column->setObjectName(QStringLiteral("sipSettingsColumn"));
    column->setMaximumWidth(maxColumnWidth);
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    _column = new QVBoxLayout(column);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(10);
    // The stretches share what the column cannot take beyond its width, so that it stays
    // centred.
    centring->addStretch(1);
    // The column's stretch of 1000 takes nearly all the space up to its maximum width. In a 700 px
    // holder, the 16 px margins leave 668 px; the column takes 480 and each stretch 94.
    centring->addWidget(column, 1000, Qt::AlignTop);
    centring->addStretch(1);

    const QList<SipAccount> visible = _visibleAccounts();
    if (visible.isEmpty()) {
        _column->addWidget(_buildEmptyNotice());
    } else {
        _column->addWidget(greyText(QStringLiteral("sipSettingsHint"),
                                    QStringLiteral("アカウントをタップして切り替え"
                                                   "（選択中をタップで解除）")));
        for (const SipAccount &account : visible) {
            const bool usable = _isAccountEnabled(account);
            SipSettingsAccountCard::Look look;
            look.active = account.id() == _activeId;
            look.switching = account.id() == _switchingId;
            look.usable = usable;
            SipSettingsAccountCard::Actions actions;
            // Nothing can be tapped, edited or swiped while the page is busy. Only usable accounts
            // can be tapped, and org accounts and PBX extensions can be neither edited nor swiped.
            actions.tap = !_isBusy() && usable;
            const bool ownedHere =
                    account.origin() != AccountOrigin::org && !account.isPbxExtension();
            actions.edit = !_isBusy() && ownedHere;
            actions.swipe = !_isBusy() && ownedHere;
            auto *card = new SipSettingsAccountCard(account, look, actions);
            // Each lambda captures the account by value, so it acts on the account as it was when
            // the card was built.
            connect(card, &SipSettingsAccountCard::tapped, this, [this, account] {
                runUnawaited(_reporting(_setActive(account), switchFailed));
            });
            connect(card, &SipSettingsAccountCard::editRequested, this, [this, account] {
                runUnawaited(_reporting(_editAccount(account), savingFailed));
            });
            connect(card, &SipSettingsAccountCard::deleteRequested, this, [this, account] {
                runUnawaited(_reporting(_deleteAccount(account), deletionFailed));
            });
            _column->addWidget(card);
        }
    }
    // The sync section and the manual sync button appear only when logged in to the hub.
    if (isLoggedInToHub()) {
        _column->addSpacing(8);
        _column->addWidget(_buildSyncSection());
        _column->addWidget(_buildManualSyncButton());
    }
    // The stretch keeps the cards at the top of a tall column.
    _column->addStretch(1);
    // The old content goes later: the click that asked for this rebuild may still be handled
    // by one of its buttons. The scroll position stays.
    const int scrolled = _scroll->verticalScrollBar()->value();
    if (QWidget *old = _scroll->takeWidget())
        old->deleteLater();
    _scroll->setWidget(content);
    _scroll->verticalScrollBar()->setValue(scrolled);

    // The floating button is hidden for an empty list, whose notice has its own add button.
    _addButton->setVisible(!_loading && !visible.isEmpty());
    _overlay->setVisible(_isBusy());
    _placeFloatingButton();
    // Emitted after every rebuild, once the floating widgets have been placed.
    Q_EMIT stateChanged();
}

// Shown instead of the cards when no account is visible.
QWidget *SipSettingsScreen::_buildEmptyNotice()
{
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("sipSettingsEmpty"));
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 48, 0, 24);
    layout->setSpacing(12);
    layout->addWidget(iconLabel(LineIcon::personCircleOutline, appTheme().body, 64), 0,
                      Qt::AlignHCenter);
    auto *title = new QLabel(QStringLiteral("アカウントがありません"));
    title->setObjectName(QStringLiteral("sipSettingsEmptyTitle"));
    title->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: bold;"));
    layout->addWidget(title, 0, Qt::AlignHCenter);
    auto *text = greyText(QStringLiteral("sipSettingsEmptyText"),
                          QStringLiteral("「アカウントを追加」から追加するか、下の「今すぐ同期」で"
                                         "組織配信を受け取れます"));
    text->setAlignment(Qt::AlignHCenter);
    layout->addWidget(text);
    auto *add = new QPushButton(lineIcon(LineIcon::plus, Qt::white, 20),
                                QStringLiteral("アカウントを追加"));
    add->setObjectName(QStringLiteral("sipSettingsEmptyAdd"));
    add->setCursor(Qt::PointingHandCursor);
    connect(add, &QPushButton::clicked, this,
            [this] { runUnawaited(_reporting(_addAccount(), savingFailed)); });
    layout->addWidget(add, 0, Qt::AlignHCenter);
    return box;
}

QWidget *SipSettingsScreen::_buildSyncSection()
{
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("sipSyncSection"));
    row->setAttribute(Qt::WA_StyledBackground);
    row->setStyleSheet(
            QStringLiteral("#sipSyncSection { background: white; border-radius: 12px; }"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(12);
    // The ring replaces the cloud icon while a run is going.
    if (_syncing) {
        auto *ring = new ProgressRing(appTheme().navy, 20);
        ring->setObjectName(QStringLiteral("sipSyncRing"));
        layout->addWidget(ring, 0, Qt::AlignVCenter);
    } else {
        layout->addWidget(iconLabel(LineIcon::cloudSync, appTheme().navy, 22), 0, Qt::AlignVCenter);
    }
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(4);
    auto *title = new QLabel(QStringLiteral("デバイス間で設定を同期する"));
    title->setObjectName(QStringLiteral("sipSyncTitle"));
    title->setStyleSheet(QStringLiteral("font-weight: bold;"));
    // In the narrowest window the title takes two lines rather than widening the page.
    title->setWordWrap(true);
    titleRow->addWidget(title);
    titleRow->addWidget(new SettingHelpIcon(
            QStringLiteral(
                    "自分で追加した SIP アカウント設定を、他の端末（PC／スマホ）と同期します。"),
            guideUrl(QString::fromUtf8(GuidePath::sipSyncPersonal)), 18));
    titleRow->addStretch(1);
    texts->addLayout(titleRow);
    // When sync is on, the subtitle shows the last sync time; otherwise it explains what syncing
    // does.
    const QString subtitle = _syncEnabled
            ? formatLastSyncedSubtitle(_lastSynced)
            : QStringLiteral("自分で追加した SIP アカウントを、他の端末（PC／スマホ）と同期します");
    auto *sub = greyText(QStringLiteral("sipSyncSubtitle"), subtitle);
    texts->addWidget(sub);
    layout->addLayout(texts, 1);
    auto *toggle = new SwitchControl;
    toggle->setObjectName(QStringLiteral("sipSyncSwitch"));
    toggle->setChecked(_syncEnabled);
    toggle->setEnabled(!_syncing);
    connect(toggle, &SwitchControl::toggled, this, [this, toggle](bool value) {
        // The switch shows the stored value until a run has decided.
        const QSignalBlocker quiet(toggle);
        toggle->setChecked(_syncEnabled);
        // The switch itself changes only through the rebuild after the run has decided.
        _onSyncToggle(value);
    });
    layout->addWidget(toggle, 0, Qt::AlignVCenter);
    return row;
}

QWidget *SipSettingsScreen::_buildManualSyncButton()
{
    auto *button = outlinedButton(QStringLiteral("sipSyncNow"), QStringLiteral("今すぐ同期"));
    // While syncing, the button is disabled and shows a grey hourglass instead of the refresh
    // icon.
    button->setEnabled(!_syncing);
    if (!_syncing)
        button->setIcon(lineIcon(LineIcon::refresh, appTheme().navy, 20));
    else
        button->setIcon(lineIcon(LineIcon::hourglass, QColor(0x9E, 0x9E, 0x9E), 20));
    connect(button, &QPushButton::clicked, this,
            [this] { runUnawaited(_reporting(_runManualSync(), syncFailed)); });
    return button;
}

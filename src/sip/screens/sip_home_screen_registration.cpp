// The phone screen's registration: the automatic registration, its four re-registration
// triggers and the settings screen's account switch, all through the screen's ActiveLineKeeper,
// which owns the decision of what the engine registers and when.

#include "sip/screens/sip_home_screen.h"

#include "auth/auth_service.h"
#include "sip/accounts/account_repository.h"
#include "sip/accounts/registration_chain.h"
#include "sip/accounts/registration_rules.h"
#include "sip/accounts/sip_registration_status.h"
#include "sip/sip_failure_text.h"
#include "sip/sip_from_value.h"
#include "utils/debug_logger.h"
#include "utils/error_text.h"
#include "utils/guarded_step.h"
#include "utils/task_outcome.h"
#include "utils/unawaited.h"
#include "variant/app_variant.h"
#include "widgets/app_message.h"

#include <utility>

namespace {

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QCoro::Task<> unregisterQuietly(SipClient client)
{
    try {
        co_await client.unregister();
    } catch (...) {
        // A failed unregister changes nothing here: the next registration replaces it.
    }
}

} // namespace

QCoro::Task<> SIPHomeScreen::_autoConnect()
{
    if (_isConnecting)
        co_return;
    _isConnecting = true;
    _log(QStringLiteral("_autoConnect: start"));
    const bool done = co_await guardedStep(this, _followLine(ActiveLineKeeper::Ask::again));
    if (!done)
        co_return;
    _isConnecting = false;
}

QCoro::Task<> SIPHomeScreen::_followLine(ActiveLineKeeper::Ask ask)
{
    co_await _takeLineOutcome(_lineKeeper->bring(ask));
}

QCoro::Task<> SIPHomeScreen::_applyAfterCall()
{
    co_await _takeLineOutcome(_lineKeeper->callEnded());
}

QCoro::Task<> SIPHomeScreen::_takeLineOutcome(QCoro::Task<ActiveLineKeeper::Result> pass)
{
    const std::optional<TaskOutcome<ActiveLineKeeper::Result>> outcome =
            co_await guardedStep(this, outcomeOf(std::move(pass)));
    if (!outcome)
        co_return;
    // The held line's label may have changed (an edit that needed no new registration).
    if (_lineKeeper->passed())
        _onLineChanged(_lineKeeper->held());
    if (outcome->failure)
        _showLineFailure(outcome->failure);
}

void SIPHomeScreen::_showLineFailure(const std::exception_ptr &failure)
{
    const QString error = errorText(failure);
    const QString humanized = humanizeSipReason(error);
    _log(QStringLiteral("_autoConnect: ERROR ") + error + QStringLiteral(" (humanized: ")
         + humanized + QStringLiteral(")"));
    _regState = RegistrationState::failed;
    _regFailReason = humanized;
    _diagnosisReason = error;
    _regFailCode = 0;
    _regFailStatus = 0;
    _lastFailure = RegistrationFailure{humanized, error, 0, 0};
    _rebuild();
    _scheduleRetry(0);
}

ActiveLineKeeper::Steps SIPHomeScreen::_lineSteps()
{
    ActiveLineKeeper::Steps steps;
    const SipClient client = _sipClient;
    steps.callUp = [client] { return client.hasActiveCall(); };
    steps.unregister = [this] { return _unregisterLine(); };
    steps.registerPrimary = [this](SipAccount account) {
        return _registerAccount(std::move(account));
    };
    steps.ensureExtension = [this](QList<SipAccount> accounts, std::optional<SipAccount> active) {
        return _ensureOrgRegistered(std::move(accounts), std::move(active));
    };
    steps.loggedIn = [] { return !AuthService::token().isEmpty(); };
    steps.loginUnknown = [] { return AuthService::loginUnknown().value(); };
    // The logout replaces this screen: its line is let go once, by the screen's end.
    steps.replacedSoon = [] { return AuthService::logoutAfterCall().value(); };
    return steps;
}

QCoro::Task<> SIPHomeScreen::_unregisterLine()
{
    // The extension goes with the engine's unregister; the next ensureOrgRegistered registers it
    // anew.
    _coordinator.onGlobalUnregister();
    return unregisterQuietly(_sipClient);
}

void SIPHomeScreen::_onLineChanged(const std::optional<SipAccount> &account)
{
    _activeAccountLabel = account ? account->label() : QString();
    _accountPrefixGroupId.reset();
    if (account)
        _accountPrefixGroupId = account->callerIdPrefixGroupId();
    _dropSelectedPrefixIfHidden();
    _rebuild();
}

void SIPHomeScreen::_onLineHanded(const std::optional<SipAccount> &account)
{
    // The same line registered again keeps its state until the engine reports on it.
    const bool another = account && (!_lineHanded || !registersAlike(*_lineHanded, *account));
    _lineHanded = account;
    if (another) {
        // A new line is being registered: what the engine still reports of the line it let go
        // (its unregistration comes late) is not this line's state.
        _regState = RegistrationState::registering;
        _regFailReason.clear();
        _diagnosisReason.clear();
        _regFailCode = 0;
        _regFailStatus = 0;
        SipRegistrationStatus::setState(RegistrationState::registering);
        SipRegistrationStatus::setFailReason(QString());
    }
    _endingOfOldLine = another;
    _onLineChanged(account);
}

void SIPHomeScreen::_onLineWaitingForCall()
{
    // The banner says what the status row's note says, beside what the page that made the
    // change tells of it (保存しました).
    const QString note = _lineNote();
    if (note.isEmpty())
        return;
    AppMessageOptions options;
    options.keep = true;
    showAppMessage(this, note, options);
    _lineNoteShown = note;
}

void SIPHomeScreen::_onLineWaitingChanged()
{
    // What waited has changed (an undo, the call's end): a banner still telling the old note
    // no longer says it. A new wait tells its own note right after.
    if (!_lineNoteShown.isEmpty() && _lineNoteShown != _lineNote())
        withdrawAppMessage(std::exchange(_lineNoteShown, QString()));
    _rebuild();
}

void SIPHomeScreen::_onHeldLeftStore(const SipAccount &gone, const std::optional<SipAccount> &next,
                                     bool callUp)
{
    const QString name = callerTextForDisplay(gone.label());
    QString text = name + QStringLiteral(" は削除されました。");
    if (next && callUp)
        text += QStringLiteral("通話終了後に ") + callerTextForDisplay(next->label())
                + QStringLiteral(" で接続します");
    else if (next)
        text += callerTextForDisplay(next->label()) + QStringLiteral(" で接続します");
    else if (callUp)
        text += QStringLiteral("通話終了後に接続を解除します");
    else if (_lineKeeper->needsLogin())
        text += _needsLoginText(*_lineKeeper->needsLogin());
    else
        text += QStringLiteral("使える SIP アカウントはありません");
    // Seen whatever page is open and whatever else this moment says (a sync's summary).
    AppMessageOptions options;
    options.keep = true;
    showAppMessage(this, text, options);
}

QString SIPHomeScreen::_needsLoginText(const SipAccount &account)
{
    return callerTextForDisplay(account.label()) + QStringLiteral("（")
            + account.transport().toUpper() + QStringLiteral("）はログイン中のみ接続できます");
}

bool SIPHomeScreen::_offersLineChoice() const
{
    return _lineKeeper->needsLogin() && _lineKeeper->canChoose() && !_lineKeeper->waiting()
            && !_isChatFlavor() && !_kioskLocked;
}

QString SIPHomeScreen::_lineNote() const
{
    if (const std::optional<ActiveLineKeeper::Waiting> &waiting = _lineKeeper->waiting()) {
        const std::optional<SipAccount> &held = _lineKeeper->held();
        if (waiting->account && (!held || held->id() != waiting->account->id()))
            return QStringLiteral("通話終了後に ") + callerTextForDisplay(waiting->account->label())
                    + QStringLiteral(" に切り替えます");
        if (!waiting->account && held)
            return QStringLiteral("通話終了後に ") + callerTextForDisplay(held->label())
                    + QStringLiteral(" の接続を解除します");
        if (waiting->account && held && !registersAlike(*held, *waiting->account))
            return QStringLiteral("通話終了後に新しい設定で接続します");
        return QString();
    }
    if (const std::optional<SipAccount> &account = _lineKeeper->waitsForLogin())
        return callerTextForDisplay(account->label())
                + QStringLiteral(" はログイン状態を確認できしだい接続します");
    if (const std::optional<SipAccount> &account = _lineKeeper->needsLogin()) {
        // Another account could register now: the user is asked to choose one.
        if (_offersLineChoice())
            return _needsLoginText(*account) + QStringLiteral("。使うアカウントを選んでください");
        return _needsLoginText(*account);
    }
    return QString();
}

const std::optional<SipAccount> &SIPHomeScreen::registeredAccount() const
{
    return _lineKeeper->held();
}

bool SIPHomeScreen::noAccountsAtStart() const
{
    return _lineKeeper->noAccounts();
}

QCoro::Task<> SIPHomeScreen::_registerAccount(SipAccount account)
{
    _log(QStringLiteral("_registerAccount: label=") + quoted(account.label())
         + QStringLiteral(" sipUri=") + account.sipUri() + QStringLiteral(" server=")
         + account.server() + QStringLiteral(" transport=") + account.transport());
    _registeredHere = true;
    co_await registerSipAccount(_sipClient, account, _userAgent(), _registrationOwner);
}

QCoro::Task<> SIPHomeScreen::_ensureOrgRegistered(QList<SipAccount> accounts,
                                                  std::optional<SipAccount> active)
{
    const AppVariant::Value flavour = _isChatFlavor() ? AppVariant::chat : AppVariant::sip;
    // The coordinator's record lives on after the screen, so this step needs no check.
    const TaskOutcome<void> outcome = co_await outcomeOf(
            _coordinator.ensureOrgForFlavour(flavour, accounts, active, _userAgent()));
    if (outcome.failure) {
        DebugLogger::instance().log(QStringLiteral("_ensureOrgRegistered: ERROR ")
                                    + errorText(outcome.failure)
                                    + QStringLiteral(" (ルーム着信の内線登録に失敗)"));
    }
}

void SIPHomeScreen::_onAccountsChanged()
{
    runUnawaited(_handleAccountsChanged());
}

QCoro::Task<> SIPHomeScreen::_handleAccountsChanged()
{
    const bool labelled = co_await guardedStep(this, _loadActiveAccountLabel());
    if (!labelled)
        co_return;
    if (_lineKeeper->noAccounts() && !_isConnecting) {
        const std::optional<QList<SipAccount>> accounts =
                co_await guardedStep(this, AccountRepository::loadAll());
        if (!accounts)
            co_return;
        if (_lineKeeper->noAccounts() && !_isConnecting && !accounts->isEmpty()) {
            _log(QStringLiteral("accounts changed after empty-skip — re-run autoConnect to "
                                "(re)register (#2959)"));
            co_await _autoConnect();
            co_return;
        }
    }
    // Any other change: an edit, a sync, an account added, removed or made active.
    co_await _followRemovedAccount();
}

// A kiosk provisioning tried its account on the shared engine and was refused; on the way out
// it unregistered everything, this screen's account and the extension included.
QCoro::Task<> SIPHomeScreen::_onRegistrationHandedBack()
{
    _log(QStringLiteral("registration handed back — register the active account again"));
    _coordinator.onGlobalUnregister();
    // What the chip showed before the attempt is gone with it.
    _regState = RegistrationState::none;
    _regFailReason.clear();
    _diagnosisReason.clear();
    _lastFailure.reset();
    _rebuild();
    co_await _autoConnect();
}

QCoro::Task<> SIPHomeScreen::_followRemovedAccount()
{
    // The line follows the store: an account that left it is let go for the store's active one.
    co_await _followLine(ActiveLineKeeper::Ask::follow);
}

QCoro::Task<> SIPHomeScreen::_onNetworkRegained()
{
    _log(QStringLiteral("network 復帰 — 自動再登録する (#3031)"));
    // This is the try at once; should it fail, the schedule starts from its first step.
    _registrationRetry.reset();
    _coordinator.onGlobalUnregister();
    if (_isChatFlavor())
        runUnawaited(_loadNumberedRooms());
    co_await _autoConnect();
}

QCoro::Task<> SIPHomeScreen::_onActiveAccountChanged(std::optional<SipAccount> account)
{
    // The settings screen has stored the new active id (or none) before it calls: the line
    // follows the store, so `account` only names what the user chose.
    _log(QStringLiteral("account switch to ")
         + (account ? quoted(account->label()) : QStringLiteral("none")));
    _registrationRetry.reset();
    // Another account, or the same one changed: an earlier failure explains nothing of it.
    _lastFailure.reset();
    const Completion waiter;
    _registrationWaiter = waiter;
    // The bound also ends the wait of a screen that has gone meanwhile.
    waiter.completeAfter(_switchBound());
    const bool switched = co_await guardedStep(this, _changeActiveAccount(waiter));
    if (!switched)
        co_return;
    if (_registrationWaiter && _registrationWaiter->sameAs(waiter))
        _registrationWaiter.reset();
}

void SIPHomeScreen::_showSwitchFailure(const std::exception_ptr &failure)
{
    const QString error = errorText(failure);
    _log(QStringLiteral("reconnect failed: ") + error);
    showAppMessage(this, QStringLiteral("再接続に失敗しました: ") + humanizeSipReason(error));
}

QCoro::Task<> SIPHomeScreen::_changeActiveAccount(Completion waiter)
{
    const std::optional<TaskOutcome<ActiveLineKeeper::Result>> outcome = co_await guardedStep(
            this, outcomeOf(_lineKeeper->bring(ActiveLineKeeper::Ask::choose)));
    if (!outcome)
        co_return;
    if (_lineKeeper->passed())
        _onLineChanged(_lineKeeper->held());
    if (outcome->failure) {
        _showSwitchFailure(outcome->failure);
        co_return;
    }
    // The switch ends at the new registration's first outcome, or at the bound.
    if (*outcome->value == ActiveLineKeeper::Result::registered)
        co_await waiter.wait();
}

void SIPHomeScreen::_scheduleRetry(int sipCode, int retryAfter)
{
    const std::optional<std::chrono::milliseconds> delay =
            _registrationRetry.afterFailure(sipCode, std::chrono::seconds(retryAfter));
    if (!delay) {
        _log(QStringLiteral("registration refused (%1) — 自動再登録しない（アカウントの変更待ち）")
                     .arg(sipCode));
        return;
    }
    _log(QStringLiteral("registration failed — 再登録 #%1 in %2 ms")
                 .arg(_registrationRetry.attempts())
                 .arg(delay->count())
         + (retryAfter > 0 ? QStringLiteral(" (Retry-After %1 s)").arg(retryAfter) : QString()));
}

void SIPHomeScreen::_onRetryDue()
{
    if (_regState == RegistrationState::registered || _isConnecting || _lineKeeper->isBringing())
        return;
    _log(QStringLiteral("registration retry #%1 — 自動再登録する")
                 .arg(_registrationRetry.attempts()));
    runUnawaited(_autoConnect());
}

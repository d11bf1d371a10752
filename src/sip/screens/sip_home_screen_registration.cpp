// The phone screen's registration: the automatic registration, its four re-registration
// triggers and the settings screen's account switch.

#include "sip/screens/sip_home_screen.h"

#include "auth/auth_service.h"
#include "sip/accounts/account_repository.h"
#include "sip/accounts/registration_chain.h"
#include "sip/accounts/registration_rules.h"
#include "sip/accounts/sip_registration_status.h"
#include "sip/sip_failure_text.h"
#include "utils/debug_logger.h"
#include "utils/error_text.h"
#include "utils/guarded_step.h"
#include "utils/task_outcome.h"
#include "utils/unawaited.h"
#include "variant/app_variant.h"
#include "widgets/app_message.h"

namespace {

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

std::optional<SipAccount> accountWithId(const QList<SipAccount> &accounts,
                                        const std::optional<QString> &id)
{
    if (!id)
        return std::nullopt;
    for (const SipAccount &account : accounts) {
        if (account.id() == *id)
            return account;
    }
    return std::nullopt;
}

} // namespace

QCoro::Task<> SIPHomeScreen::_autoConnect()
{
    if (_isConnecting)
        co_return;
    _isConnecting = true;
    _log(QStringLiteral("_autoConnect: start"));
    const std::optional<TaskOutcome<void>> outcome =
            co_await guardedStep(this, outcomeOf(_autoConnectSteps()));
    if (!outcome)
        co_return;
    _isConnecting = false;
    if (!outcome->failure)
        co_return;
    const QString error = errorText(outcome->failure);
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

// Steps 3 to 11 of the automatic registration; every wait is followed by the check that the
// screen is still there, and nothing goes to the engine once it is gone.
QCoro::Task<> SIPHomeScreen::_autoConnectSteps()
{
    const std::optional<QList<SipAccount>> stored =
            co_await guardedStep(this, AccountRepository::loadAll());
    if (!stored)
        co_return;
    const QList<SipAccount> &accounts = *stored;
    const std::optional<QString> activeId = AccountRepository::loadActiveId();
    if (accounts.isEmpty()) {
        _noAccountsAtStart = true;
        _log(QStringLiteral("_autoConnect: no accounts saved — skip"));
        co_return;
    }
    _noAccountsAtStart = false;

    const std::optional<bool> callActive = co_await guardedStep(this, _sipClient.hasActiveCall());
    if (!callActive)
        co_return;
    if (*callActive) {
        _log(QStringLiteral("_autoConnect: skip (call active — callkit=false native=true")
             + QStringLiteral("・再初期化で通話を切らない #3570)"));
        // Registering again would cut the call; the end of the call runs this once more.
        _reconnectAfterCall = true;
        co_return;
    }

    if (!activeId) {
        _log(QStringLiteral("_autoConnect: no active account — register hub org (own ext) for room "
                            "calls (#995)"));
        SipRegistrationStatus::setActive(std::nullopt);
        SipRegistrationStatus::setState(RegistrationState::none);
        SipRegistrationStatus::setFailReason(QString());
        co_await _ensureOrgRegistered(accounts, std::nullopt);
        co_return;
    }
    const std::optional<SipAccount> account = accountWithId(accounts, activeId);
    if (!account) {
        _log(QStringLiteral("_autoConnect: active account not found — skip"));
        co_return;
    }
    const QString token = AuthService::token();
    if (!isAccountUsable(*account, !token.isEmpty())) {
        _log(QStringLiteral("_autoConnect: active account ") + quoted(account->label())
             + QStringLiteral(" not usable while logged out — deselect"));
        const bool deselected =
                co_await guardedStep(this, AccountRepository::saveActiveId(std::nullopt));
        if (!deselected)
            co_return;
        _activeAccountLabel.clear();
        _rebuild();
        co_return;
    }
    _log(QStringLiteral("_autoConnect: using account ") + quoted(account->label()));
    SipRegistrationStatus::updateActive(*account);
    const bool registered = co_await guardedStep(this, _registerAccount(*account));
    if (!registered)
        co_return;
    co_await _ensureOrgRegistered(accounts, account);
}

QCoro::Task<> SIPHomeScreen::_registerAccount(SipAccount account)
{
    _log(QStringLiteral("_registerAccount: label=") + quoted(account.label())
         + QStringLiteral(" sipUri=") + account.sipUri() + QStringLiteral(" server=")
         + account.server() + QStringLiteral(" transport=") + account.transport());
    _registeredAccount = account;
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
    const bool followed = co_await guardedStep(this, _followRemovedAccount());
    if (!followed || !_noAccountsAtStart || _isConnecting)
        co_return;
    const std::optional<QList<SipAccount>> accounts =
            co_await guardedStep(this, AccountRepository::loadAll());
    if (!accounts || !_noAccountsAtStart || _isConnecting || accounts->isEmpty())
        co_return;
    _log(QStringLiteral(
            "accounts changed after empty-skip — re-run autoConnect to (re)register (#2959)"));
    runUnawaited(_autoConnect());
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
    // While a switch runs, its account is the one the engine is about to hold.
    const auto primary = [this] {
        return _accountSwitch ? _accountSwitch->target : _registeredAccount;
    };
    if (!primary())
        co_return;
    const std::optional<QList<SipAccount>> accounts =
            co_await guardedStep(this, AccountRepository::loadAll());
    if (!accounts)
        co_return;
    const std::optional<SipAccount> held = primary();
    if (!held || accountWithId(*accounts, held->id()))
        co_return;
    // The store has made the first remaining account active, or none.
    const std::optional<SipAccount> next =
            accountWithId(*accounts, AccountRepository::loadActiveId());
    _log(QStringLiteral("active account ") + quoted(held->label())
         + QStringLiteral(" left the store — switch to ")
         + (next ? quoted(next->label()) : QStringLiteral("none")));
    co_await _onActiveAccountChanged(next);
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
    // The settings screen and the store's change may both ask for one switch.
    const bool sameTarget = _accountSwitch
            && (_accountSwitch->target && account
                        ? registersAlike(*_accountSwitch->target, *account)
                        : !_accountSwitch->target && !account);
    if (sameTarget) {
        const Completion running = _accountSwitch->done;
        co_await running.wait();
        co_return;
    }
    QPointer<SIPHomeScreen> self = this;
    const Completion done;
    _accountSwitch.emplace();
    _accountSwitch->target = account;
    _accountSwitch->done = done;
    _registrationRetry.reset();
    const TaskOutcome<void> outcome = co_await outcomeOf(_changeActiveAccount(account));
    if (self && _accountSwitch && _accountSwitch->done.sameAs(done))
        _accountSwitch.reset();
    done.complete();
    if (outcome.failure)
        std::rethrow_exception(outcome.failure);
}

QCoro::Task<> SIPHomeScreen::_changeActiveAccount(std::optional<SipAccount> account)
{
    const SipClient client = _sipClient;
    // A failed unregister changes nothing here.
    const std::optional<TaskOutcome<void>> unregistered =
            co_await guardedStep(this, outcomeOf(client.unregister()));
    if (!unregistered)
        co_return;
    if (!account)
        _registeredAccount.reset();
    // Another account, or the same one changed: an earlier failure explains nothing of it.
    _lastFailure.reset();
    _coordinator.onGlobalUnregister();
    _activeAccountLabel = account ? account->label() : QString();
    _accountPrefixGroupId.reset();
    if (account)
        _accountPrefixGroupId = account->callerIdPrefixGroupId();
    _dropSelectedPrefixIfHidden();
    _rebuild();
    if (!account)
        co_return;
    co_await _switchAccount(*account);
}

QCoro::Task<> SIPHomeScreen::_switchAccount(SipAccount account)
{
    const Completion waiter;
    _registrationWaiter = waiter;
    // The bound also ends the wait of a screen that has gone meanwhile.
    waiter.completeAfter(_switchBound());
    const std::optional<TaskOutcome<void>> outcome =
            co_await guardedStep(this, outcomeOf(_registerAndWait(account, waiter)));
    if (!outcome)
        co_return;
    if (_registrationWaiter && _registrationWaiter->sameAs(waiter))
        _registrationWaiter.reset();
    if (!outcome->failure)
        co_return;
    const QString error = errorText(outcome->failure);
    _log(QStringLiteral("reconnect failed: ") + error);
    showAppMessage(this, QStringLiteral("再接続に失敗しました: ") + humanizeSipReason(error));
}

QCoro::Task<> SIPHomeScreen::_registerAndWait(SipAccount account, Completion waiter)
{
    const bool registered = co_await guardedStep(this, _registerAccount(account));
    if (!registered)
        co_return;
    const std::optional<QList<SipAccount>> accounts =
            co_await guardedStep(this, AccountRepository::loadAll());
    if (!accounts)
        co_return;
    const bool ensured = co_await guardedStep(this, _ensureOrgRegistered(*accounts, account));
    if (!ensured)
        co_return;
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
    if (_regState == RegistrationState::registered || _isConnecting || _accountSwitch)
        return;
    _log(QStringLiteral("registration retry #%1 — 自動再登録する")
                 .arg(_registrationRetry.attempts()));
    runUnawaited(_autoConnect());
}

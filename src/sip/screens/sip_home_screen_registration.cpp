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
#include "utils/task_outcome.h"
#include "utils/unawaited.h"
#include "variant/app_variant.h"
#include "widgets/app_message.h"

#include <QTimer>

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
    QPointer<SIPHomeScreen> self = this;
    const TaskOutcome<void> outcome = co_await outcomeOf(_autoConnectSteps());
    if (!self)
        co_return;
    _isConnecting = false;
    if (!outcome.failure)
        co_return;
    const QString error = errorText(outcome.failure);
    const QString humanized = humanizeSipReason(error);
    _log(QStringLiteral("_autoConnect: ERROR ") + error + QStringLiteral(" (humanized: ")
         + humanized + QStringLiteral(")"));
    _regState = RegistrationState::failed;
    _regFailReason = humanized;
    _diagnosisReason = error;
    _regFailCode = 0;
    _regFailStatus = 0;
    _rebuild();
    _scheduleRetry(0);
}

// Steps 3 to 11 of the automatic registration; every wait is followed by the check that the
// screen is still there, and nothing goes to the engine once it is gone.
QCoro::Task<> SIPHomeScreen::_autoConnectSteps()
{
    QPointer<SIPHomeScreen> self = this;
    const QList<SipAccount> accounts = co_await AccountRepository::loadAll();
    if (!self)
        co_return;
    const std::optional<QString> activeId = AccountRepository::loadActiveId();
    if (accounts.isEmpty()) {
        _noAccountsAtStart = true;
        _log(QStringLiteral("_autoConnect: no accounts saved — skip"));
        co_return;
    }
    _noAccountsAtStart = false;

    const bool callActive = co_await _sipClient.hasActiveCall();
    if (!self)
        co_return;
    if (callActive) {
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
        co_await AccountRepository::saveActiveId(std::nullopt);
        if (!self)
            co_return;
        _activeAccountLabel.clear();
        _rebuild();
        co_return;
    }
    _log(QStringLiteral("_autoConnect: using account ") + quoted(account->label()));
    SipRegistrationStatus::updateActive(*account);
    co_await _registerAccount(*account);
    if (!self)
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
    QPointer<SIPHomeScreen> self = this;
    co_await _loadActiveAccountLabel();
    if (!self)
        co_return;
    co_await _followRemovedAccount();
    if (!self || !_noAccountsAtStart || _isConnecting)
        co_return;
    const QList<SipAccount> accounts = co_await AccountRepository::loadAll();
    if (!self || !_noAccountsAtStart || _isConnecting || accounts.isEmpty())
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
    QPointer<SIPHomeScreen> self = this;
    const QList<SipAccount> accounts = co_await AccountRepository::loadAll();
    if (!self)
        co_return;
    const std::optional<SipAccount> held = primary();
    if (!held || accountWithId(accounts, held->id()))
        co_return;
    // The store has made the first remaining account active, or none.
    const std::optional<SipAccount> next =
            accountWithId(accounts, AccountRepository::loadActiveId());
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
    QPointer<SIPHomeScreen> self = this;
    const SipClient client = _sipClient;
    const TaskOutcome<void> unregistered = co_await outcomeOf(client.unregister());
    Q_UNUSED(unregistered); // a failed unregister changes nothing here
    if (!self)
        co_return;
    if (!account)
        _registeredAccount.reset();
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
    QPointer<SIPHomeScreen> self = this;
    const Completion waiter;
    _registrationWaiter = waiter;
    // Without a context: the bound also ends the wait of a screen that has gone meanwhile.
    QTimer::singleShot(_switchBound(), [waiter] { waiter.complete(); });
    const TaskOutcome<void> outcome = co_await outcomeOf(_registerAndWait(account, waiter));
    if (!self)
        co_return;
    if (_registrationWaiter && _registrationWaiter->sameAs(waiter))
        _registrationWaiter.reset();
    if (!outcome.failure)
        co_return;
    const QString error = errorText(outcome.failure);
    _log(QStringLiteral("reconnect failed: ") + error);
    showAppMessage(this, QStringLiteral("再接続に失敗しました: ") + humanizeSipReason(error));
}

QCoro::Task<> SIPHomeScreen::_registerAndWait(SipAccount account, Completion waiter)
{
    QPointer<SIPHomeScreen> self = this;
    co_await _registerAccount(account);
    if (!self)
        co_return;
    const QList<SipAccount> accounts = co_await AccountRepository::loadAll();
    if (!self)
        co_return;
    co_await _ensureOrgRegistered(accounts, account);
    if (!self)
        co_return;
    co_await waiter.wait();
}

void SIPHomeScreen::_scheduleRetry(int sipCode)
{
    const std::optional<std::chrono::milliseconds> delay = _registrationRetry.afterFailure(sipCode);
    if (!delay) {
        _log(QStringLiteral("registration refused (%1) — 自動再登録しない（アカウントの変更待ち）")
                     .arg(sipCode));
        return;
    }
    _log(QStringLiteral("registration failed — 再登録 #%1 in %2 ms")
                 .arg(_registrationRetry.attempts())
                 .arg(delay->count()));
}

void SIPHomeScreen::_onRetryDue()
{
    if (_regState == RegistrationState::registered || _isConnecting || _accountSwitch)
        return;
    _log(QStringLiteral("registration retry #%1 — 自動再登録する")
                 .arg(_registrationRetry.attempts()));
    runUnawaited(_autoConnect());
}

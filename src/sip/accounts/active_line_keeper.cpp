#include "sip/accounts/active_line_keeper.h"

#include "sip/accounts/account_repository.h"
#include "sip/accounts/registration_chain.h"
#include "sip/accounts/registration_rules.h"
#include "sip/accounts/sip_registration_status.h"
#include "sip/primary_registration_loan.h"
#include "utils/debug_logger.h"
#include "utils/guarded_step.h"
#include "utils/unawaited.h"

#include <QPointer>

#include <algorithm>
#include <utility>

namespace {

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

std::optional<SipAccount> accountWithId(const QList<SipAccount> &accounts, const QString &id)
{
    for (const SipAccount &account : accounts) {
        if (account.id() == id)
            return account;
    }
    return std::nullopt;
}

bool sameLine(const std::optional<SipAccount> &a, const std::optional<SipAccount> &b)
{
    if (a && b)
        return registersAlike(*a, *b);
    return !a && !b;
}

// The log lines, built outside the coroutines (their texts are not plain ASCII).
QString noAccountsLine()
{
    return QStringLiteral("_autoConnect: no accounts saved — skip");
}

QString notFoundLine()
{
    return QStringLiteral("_autoConnect: active account not found — skip");
}

QString deselectLine(const SipAccount &account)
{
    return QStringLiteral("_autoConnect: active account ") + quoted(account.label())
            + QStringLiteral(" not usable while logged out — deselect");
}

QString loginUnknownLine(const SipAccount &account)
{
    return QStringLiteral("[active-line] ") + quoted(account.label())
            + QStringLiteral(" needs the hub login, which is not known yet — it stays active and "
                             "waits");
}

QString successorLine(const SipAccount &kept, const SipAccount &successor)
{
    return QStringLiteral("[active-line] ") + quoted(kept.label())
            + QStringLiteral(" cannot register now — the first usable account ")
            + quoted(successor.label()) + QStringLiteral(" follows");
}

QString undoneLine()
{
    return QStringLiteral("[active-line] the call's own line is wanted again — nothing waits");
}

QString leftTheStoreLine(const SipAccount &held, const std::optional<SipAccount> &next)
{
    return QStringLiteral("active account ") + quoted(held.label())
            + QStringLiteral(" left the store — switch to ")
            + (next ? quoted(next->label()) : QStringLiteral("none"));
}

QString callUpLine(ActiveLineKeeper::Ask ask)
{
    if (ask == ActiveLineKeeper::Ask::again)
        return QStringLiteral("_autoConnect: skip (call active — callkit=false native=true")
                + QStringLiteral("・再初期化で通話を切らない #3570)");
    return QStringLiteral("[active-line] call active — the change waits for the end of the call");
}

QString lentLine()
{
    return QStringLiteral("[active-line] the engine is lent to a kiosk provisioning — wait for it");
}

QString noActiveLine()
{
    return QStringLiteral(
            "_autoConnect: no active account — register hub org (own ext) for room calls (#995)");
}

QString registerLine(ActiveLineKeeper::Ask ask, const SipAccount &account)
{
    if (ask == ActiveLineKeeper::Ask::again)
        return QStringLiteral("_autoConnect: using account ") + quoted(account.label());
    return QStringLiteral("[active-line] register ") + quoted(account.label())
            + QStringLiteral(" (keep-alive ") + account.advanced().keepAliveText()
            + QStringLiteral(")");
}

QString clearLine()
{
    return QStringLiteral("[active-line] no account active — let the line go");
}

QString replacedSoonLine()
{
    return QStringLiteral("[active-line] a logout follows the call — the line is left to it");
}

// The first listed account that only the hub login lets register: what the phone names when
// it registers nothing while logged out.
std::optional<SipAccount> firstNeedingLogin(const QList<SipAccount> &accounts)
{
    for (const SipAccount &account : accounts) {
        if (!account.isPbxExtension() && !isAccountUsable(account, false))
            return account;
    }
    return std::nullopt;
}

// Another account than the extension that can register now.
bool anotherCanRegister(const QList<SipAccount> &accounts, bool loggedIn)
{
    return std::any_of(accounts.cbegin(), accounts.cend(), [loggedIn](const SipAccount &account) {
        return !account.isPbxExtension() && isAccountUsable(account, loggedIn);
    });
}

ActiveLineKeeper::Steps withStoreDefaults(ActiveLineKeeper::Steps steps)
{
    if (!steps.readStore) {
        steps.readStore = []() -> QCoro::Task<ActiveLineKeeper::StoredLine> {
            ActiveLineKeeper::StoredLine line;
            line.accounts = co_await AccountRepository::loadAll();
            line.activeId = AccountRepository::loadActiveId();
            co_return line;
        };
        if (!steps.readActive)
            steps.readActive = [] { return AccountRepository::loadActive(); };
    }
    if (!steps.storeActiveId)
        steps.storeActiveId = [](std::optional<QString> id) {
            return AccountRepository::saveActiveId(std::move(id));
        };
    if (!steps.lent)
        steps.lent = [] { return PrimaryRegistrationLoan::lent().value(); };
    if (!steps.replacedSoon)
        steps.replacedSoon = [] { return false; };
    if (!steps.loginUnknown)
        steps.loginUnknown = [] { return false; };
    return steps;
}

} // namespace

ActiveLineKeeper::ActiveLineKeeper(Steps steps, QObject *parent)
    : QObject(parent),
      _steps(withStoreDefaults(std::move(steps))),
      _passes([this](Request request) { return _pass(request); }, &ActiveLineKeeper::merged)
{ }

ActiveLineKeeper::Request ActiveLineKeeper::merged(const Request &queued, const Request &incoming)
{
    Request request = queued;
    request.ask = std::max(queued.ask, incoming.ask);
    // Only the asks that register anew count what was handed before them.
    if (incoming.ask != Ask::follow)
        request.askedAt = incoming.askedAt;
    return request;
}

QCoro::Task<ActiveLineKeeper::Result> ActiveLineKeeper::bring(Ask ask)
{
    Request request;
    request.ask = ask;
    request.askedAt = _handed;
    return _passes.run(request);
}

QCoro::Task<ActiveLineKeeper::Result> ActiveLineKeeper::callEnded()
{
    if (!_waiting && !_extensionOwed)
        co_return Result::unchanged;
    // The pass takes the waiting ask with its own.
    const Result result = co_await bring(Ask::follow);
    co_return result;
}

QCoro::Task<ActiveLineKeeper::Result> ActiveLineKeeper::_pass(Request request)
{
    // The store is read at once; the active account's own read may answer before it.
    QCoro::Task<StoredLine> reading = _steps.readStore();
    const std::optional<bool> early = co_await guardedStep(this, _registerEarly(request.ask));
    if (!early)
        co_return Result::unchanged;
    const std::optional<StoredLine> stored = co_await guardedStep(this, std::move(reading));
    if (!stored)
        co_return Result::unchanged;
    _passed = true;
    const QList<SipAccount> &accounts = stored->accounts;
    const std::optional<QString> &activeId = stored->activeId;
    // What waited for the end of a call is served by the first pass that may change the line.
    Ask ask = _waiting ? std::max(request.ask, _waiting->ask) : request.ask;
    const bool againOwed = request.ask == Ask::again || (_waiting && _waiting->again);
    _noAccounts = accounts.isEmpty();
    if (accounts.isEmpty() && ask == Ask::again)
        _log(noAccountsLine());
    if (accounts.isEmpty() && !_held) {
        _setNeedsLogin(std::nullopt, false);
        _setWaitsForLogin(std::nullopt);
        co_return Result::unchanged;
    }

    std::optional<SipAccount> wanted;
    if (activeId)
        wanted = accountWithId(accounts, *activeId);
    const bool heldLeft = _held && !accountWithId(accounts, _held->id());
    if (activeId && !wanted) {
        _log(notFoundLine());
        if (!heldLeft)
            co_return Result::unchanged;
    }
    const bool loggedIn = _steps.loggedIn();
    if (request.ask == Ask::choose) {
        // The user's own choice: none chosen names no account that would need the login.
        _letGoForLogin.reset();
        _noneChosen = !activeId;
    }
    bool deselecting = false;
    std::optional<SipAccount> waitsForLogin;
    if (wanted && !isAccountUsable(*wanted, loggedIn) && _steps.loginUnknown()) {
        // An unknown login is no logout: the choice stays as stored, and nothing registers
        // until the login is known (the owner asks again then).
        if (!_waitsForLogin || _waitsForLogin->id() != wanted->id())
            _log(loginUnknownLine(*wanted));
        waitsForLogin = wanted;
        wanted.reset();
    }
    _setWaitsForLogin(waitsForLogin);
    if (wanted && !isAccountUsable(*wanted, loggedIn)) {
        // The store's successor of a line that went: the first account that can register takes
        // its place. An account that stays is the user's choice: it is let go and named.
        const LoginState login = loggedIn ? LoginState::loggedIn
                : _steps.loginUnknown()   ? LoginState::unknown
                                          : LoginState::loggedOut;
        const std::optional<SipAccount> successor =
                heldLeft ? AccountRepository::nextActiveAccount(accounts, login) : std::nullopt;
        if (successor)
            _log(successorLine(*wanted, *successor));
        else
            _log(deselectLine(*wanted));
        deselecting = !successor;
        if (deselecting) {
            _letGoForLogin = wanted->id();
            _noneChosen = false;
        }
        wanted = successor;
        const std::optional<QString> storedId =
                successor ? std::optional<QString>(successor->id()) : std::nullopt;
        const bool saved = co_await guardedStep(this, _steps.storeActiveId(storedId));
        if (!saved)
            co_return Result::unchanged;
    }
    if (wanted) {
        _letGoForLogin.reset();
        _noneChosen = false;
    }
    std::optional<SipAccount> needsLogin;
    if (!wanted && !loggedIn && !waitsForLogin) {
        // The account let go for the login, while it still needs it. Without one (an earlier
        // start let it go), the first that needs it when no other could register instead; none
        // when the user chose to have no line.
        if (_letGoForLogin) {
            const std::optional<SipAccount> letGo = accountWithId(accounts, *_letGoForLogin);
            if (letGo && !isAccountUsable(*letGo, false))
                needsLogin = letGo;
        } else if (!_noneChosen && !anotherCanRegister(accounts, false)) {
            needsLogin = firstNeedingLogin(accounts);
        }
    }
    _setNeedsLogin(needsLogin, needsLogin && anotherCanRegister(accounts, loggedIn));
    if (deselecting)
        Q_EMIT deselected();
    if (heldLeft)
        _log(leftTheStoreLine(*_held, wanted));
    const bool tell = heldLeft && _leftNoticeFor != _held->id();

    const bool same = sameLine(wanted, _held);
    const std::optional<bool> callUp = co_await guardedStep(this, _steps.callUp());
    if (!callUp)
        co_return Result::unchanged;
    if (*callUp && same && ask == Ask::choose) {
        // The user chose the line the call runs on again: whatever waited for another line is
        // undone, and the line is registered anew only for a regain that came meanwhile.
        if (_waiting)
            _log(undoneLine());
        ask = againOwed ? Ask::again : Ask::follow;
    }
    // A registration of the wanted line sent after the ask serves it.
    const bool served = _handed > request.askedAt;
    const bool anew = ask != Ask::follow && !served;
    if (tell) {
        _leftNoticeFor = _held->id();
        Q_EMIT heldLeftStore(*_held, wanted, *callUp);
    }
    if (same && !anew) {
        // Nothing waits any more; a label or a sync detail may have changed.
        _setWaiting(std::nullopt);
        if (wanted) {
            _held = wanted;
            SipRegistrationStatus::updateActive(*wanted);
        }
        // The extension follows its own settings, but never under a call.
        _extensionOwed = *callUp;
        if (!*callUp && !_steps.lent() && !_steps.replacedSoon()) {
            const bool ensured =
                    co_await guardedStep(this, _steps.ensureExtension(accounts, wanted));
            if (!ensured)
                co_return Result::unchanged;
        }
        if (!served)
            co_return Result::unchanged;
        co_return wanted ? Result::registered : Result::cleared;
    }
    if (*callUp) {
        _log(callUpLine(request.ask));
        co_return _wait(ask, wanted, request.ask == Ask::again, tell);
    }
    if (_steps.replacedSoon()) {
        _log(replacedSoonLine());
        // The logout's own notice says what happens.
        co_return _wait(ask, wanted, request.ask == Ask::again, true);
    }
    if (_steps.lent()) {
        // The hand-back asks again.
        _setWaiting(std::nullopt);
        _log(lentLine());
        co_return Result::lent;
    }
    _setWaiting(std::nullopt);
    _extensionOwed = false;
    const std::optional<Result> result =
            co_await guardedStep(this, _bringTo(wanted, accounts, ask, anew));
    co_return result.value_or(Result::unchanged);
}

ActiveLineKeeper::Result ActiveLineKeeper::_wait(Ask ask, const std::optional<SipAccount> &wanted,
                                                 bool regain, bool quiet)
{
    const std::optional<Waiting> before = _waiting;
    Waiting waiting;
    waiting.ask = ask;
    waiting.account = wanted;
    waiting.again = regain || (before && before->again);
    _setWaiting(waiting);
    // A retry or a regain needs no word, nor the line the call runs on registered anew.
    const bool news = (!before || !sameLine(before->account, wanted)) && !sameLine(wanted, _held);
    if (!regain && !quiet && news)
        Q_EMIT waitingForCall();
    return Result::waitingForCall;
}

void ActiveLineKeeper::_setWaiting(std::optional<Waiting> waiting)
{
    const bool same = (!waiting && !_waiting)
            || (waiting && _waiting && waiting->ask == _waiting->ask
                && sameLine(waiting->account, _waiting->account)
                && (!waiting->account || waiting->account->label() == _waiting->account->label()));
    _waiting = std::move(waiting);
    if (!same)
        Q_EMIT waitingChanged();
}

void ActiveLineKeeper::_setWaitsForLogin(std::optional<SipAccount> account)
{
    const bool same = (!account && !_waitsForLogin)
            || (account && _waitsForLogin && account->id() == _waitsForLogin->id()
                && account->label() == _waitsForLogin->label());
    _waitsForLogin = std::move(account);
    if (!same)
        Q_EMIT waitingChanged();
}

void ActiveLineKeeper::_setNeedsLogin(std::optional<SipAccount> account, bool canChoose)
{
    const bool same = canChoose == _canChoose
            && ((!account && !_needsLogin)
                || (account && _needsLogin && account->id() == _needsLogin->id()
                    && account->label() == _needsLogin->label()
                    && account->transport() == _needsLogin->transport()));
    _needsLogin = std::move(account);
    _canChoose = canChoose;
    if (!same)
        Q_EMIT waitingChanged();
}

QCoro::Task<ActiveLineKeeper::Result> ActiveLineKeeper::_bringTo(std::optional<SipAccount> wanted,
                                                                 QList<SipAccount> accounts,
                                                                 Ask ask, bool anew)
{
    if (!wanted) {
        if (ask == Ask::again)
            _log(noActiveLine());
        if (_held) {
            _log(clearLine());
            const bool unregistered = co_await guardedStep(this, _steps.unregister());
            if (!unregistered)
                co_return Result::cleared;
            _held.reset();
            ++_handed;
            Q_EMIT lineChanged(std::nullopt);
        }
        SipRegistrationStatus::setActive(std::nullopt);
        SipRegistrationStatus::setState(RegistrationState::none);
        SipRegistrationStatus::setFailReason(QString());
        // The last step: a keeper gone meanwhile is left alone all the same.
        co_await guardedStep(this, _steps.ensureExtension(accounts, std::nullopt));
        co_return Result::cleared;
    }
    // Another account, other settings or the user's own choice: the engine lets the held
    // registration go first. Registering the same again replaces it.
    const bool letGo = _held && (!registersAlike(*_held, *wanted) || (ask == Ask::choose && anew));
    if (letGo) {
        const bool unregistered = co_await guardedStep(this, _steps.unregister());
        if (!unregistered)
            co_return Result::unchanged;
    }
    const bool registered = co_await guardedStep(this, _hand(*wanted, ask));
    if (!registered)
        co_return Result::registered;
    co_await guardedStep(this, _steps.ensureExtension(accounts, wanted));
    co_return Result::registered;
}

QCoro::Task<bool> ActiveLineKeeper::_registerEarly(Ask ask)
{
    if (_held || _waiting || !_steps.readActive)
        co_return false;
    const std::optional<std::optional<SipAccount>> active =
            co_await guardedStep(this, _steps.readActive());
    // Only what the pass over the whole store would hand over itself: an account that can
    // register now (not one waiting for the login, nor one to let go), no call up, the engine
    // neither lent nor left to a logout.
    if (!active || !*active || _held || _waiting || !isAccountUsable(**active, _steps.loggedIn())
        || _steps.lent() || _steps.replacedSoon())
        co_return false;
    const std::optional<bool> callUp = co_await guardedStep(this, _steps.callUp());
    if (!callUp || *callUp || _held)
        co_return false;
    co_return co_await guardedStep(this, _hand(**active, ask));
}

QCoro::Task<> ActiveLineKeeper::_hand(SipAccount account, Ask ask)
{
    _log(registerLine(ask, account));
    SipRegistrationStatus::updateActive(account);
    _held = account;
    ++_handed;
    Q_EMIT lineChanged(account);
    co_await _steps.registerPrimary(account);
}

void ActiveLineKeeper::_log(const QString &line) const
{
    DebugLogger::instance().log(line);
}

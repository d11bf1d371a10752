#include "sip/accounts/active_line_keeper.h"

#include "sip/accounts/account_repository.h"
#include "sip/accounts/registration_chain.h"
#include "sip/accounts/registration_rules.h"
#include "sip/accounts/sip_registration_status.h"
#include "sip/primary_registration_loan.h"
#include "utils/debug_logger.h"
#include "utils/guarded_step.h"
#include "utils/task_outcome.h"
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

} // namespace

ActiveLineKeeper::ActiveLineKeeper(Steps steps, QObject *parent)
    : QObject(parent), _steps(std::move(steps))
{ }

ActiveLineKeeper::~ActiveLineKeeper()
{
    // Callers still waiting end quietly: their owners are going too.
    if (_running)
        _running->done.complete();
    if (_queued)
        _queued->done.complete();
}

QCoro::Task<ActiveLineKeeper::Result> ActiveLineKeeper::bring(Ask ask)
{
    std::shared_ptr<Pass> pass;
    if (!_running) {
        pass = std::make_shared<Pass>();
        pass->ask = ask;
        pass->askedAt = _handed;
        _running = pass;
        runUnawaited(_drive());
    } else {
        if (!_queued) {
            _queued = std::make_shared<Pass>();
            _queued->ask = ask;
        }
        _queued->ask = std::max(_queued->ask, ask);
        // Only the asks that register anew count what was handed before them.
        if (ask != Ask::follow)
            _queued->askedAt = _handed;
        pass = _queued;
    }
    co_await pass->done.wait();
    if (pass->failure)
        std::rethrow_exception(pass->failure);
    co_return pass->result;
}

std::optional<ActiveLineKeeper::Ask> ActiveLineKeeper::takeWaitingChange()
{
    _noticeShown = false;
    return std::exchange(_waitingChange, std::nullopt);
}

QCoro::Task<> ActiveLineKeeper::_drive()
{
    const QPointer<ActiveLineKeeper> self(this);
    std::shared_ptr<Pass> pass = _running;
    while (pass) {
        const TaskOutcome<Result> outcome = co_await outcomeOf(_pass(pass->ask, pass->askedAt));
        if (!self) {
            pass->done.complete();
            co_return;
        }
        pass->result = outcome.value.value_or(Result::unchanged);
        pass->failure = outcome.failure;
        _running = std::exchange(_queued, nullptr);
        pass->done.complete();
        pass = _running;
    }
}

QCoro::Task<ActiveLineKeeper::Result> ActiveLineKeeper::_pass(Ask ask, quint64 askedAt)
{
    const std::optional<QList<SipAccount>> stored =
            co_await guardedStep(this, AccountRepository::loadAll());
    if (!stored)
        co_return Result::unchanged;
    const QList<SipAccount> &accounts = *stored;
    const std::optional<QString> activeId = AccountRepository::loadActiveId();
    _noAccounts = accounts.isEmpty();
    if (accounts.isEmpty() && ask == Ask::again)
        _log(noAccountsLine());
    if (accounts.isEmpty() && !_held)
        co_return Result::unchanged;

    std::optional<SipAccount> wanted;
    if (activeId)
        wanted = accountWithId(accounts, *activeId);
    const bool heldLeft = _held && !accountWithId(accounts, _held->id());
    if (activeId && !wanted) {
        _log(notFoundLine());
        if (!heldLeft)
            co_return Result::unchanged;
    }
    if (wanted && !isAccountUsable(*wanted, _steps.loggedIn())) {
        _log(deselectLine(*wanted));
        wanted.reset();
        const bool saved =
                co_await guardedStep(this, AccountRepository::saveActiveId(std::nullopt));
        if (!saved)
            co_return Result::unchanged;
        Q_EMIT deselected();
    }
    if (heldLeft)
        _log(leftTheStoreLine(*_held, wanted));

    // A registration of the wanted line sent after the ask serves it.
    const bool served = _handed > askedAt;
    const bool anew = ask != Ask::follow && !served;
    const bool same = sameLine(wanted, _held);
    const std::optional<bool> callUp = co_await guardedStep(this, _steps.callUp());
    if (!callUp)
        co_return Result::unchanged;
    if (same && !anew) {
        // A label or a sync detail may have changed.
        if (wanted) {
            _held = wanted;
            SipRegistrationStatus::updateActive(*wanted);
        }
        if (!*callUp && !PrimaryRegistrationLoan::lent().value()) {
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
        _log(callUpLine(ask));
        _waitingChange = _waitingChange ? std::max(*_waitingChange, ask) : ask;
        const bool notice = ask != Ask::again && (!_noticeShown || ask == Ask::choose);
        if (notice) {
            _noticeShown = true;
            Q_EMIT waitingForCall();
        }
        co_return Result::waitingForCall;
    }
    if (PrimaryRegistrationLoan::lent().value()) {
        _log(lentLine());
        co_return Result::lent;
    }
    const std::optional<Result> result =
            co_await guardedStep(this, _bringTo(wanted, accounts, ask, anew));
    co_return result.value_or(Result::unchanged);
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
        const bool ensured =
                co_await guardedStep(this, _steps.ensureExtension(accounts, std::nullopt));
        if (!ensured)
            co_return Result::cleared;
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
    _log(registerLine(ask, *wanted));
    SipRegistrationStatus::updateActive(*wanted);
    _held = wanted;
    ++_handed;
    Q_EMIT lineChanged(wanted);
    const bool registered = co_await guardedStep(this, _steps.registerPrimary(*wanted));
    if (!registered)
        co_return Result::registered;
    const bool ensured = co_await guardedStep(this, _steps.ensureExtension(accounts, wanted));
    if (!ensured)
        co_return Result::registered;
    co_return Result::registered;
}

void ActiveLineKeeper::_log(const QString &line) const
{
    DebugLogger::instance().log(line);
}

#pragma once

#include "sip/accounts/sip_account.h"
#include "utils/joined_runs.h"

#include <QList>
#include <QObject>
#include <QString>

#include <qcorotask.h>

#include <functional>
#include <optional>

// Keeps the active line, the engine's primary registration, at the one wanted: the store's
// active account with its connection and technical settings, as far as the session allows it
// (an account that needs the hub login only while logged in; nothing of the phone's own while a
// kiosk provisioning has borrowed the engine). Whatever changes one of those (an edit, a sync
// that changes or removes the active account, an account added or removed, a switch, a login or
// a logout) asks `bring`, which compares the wanted line with the one the engine holds and
// changes the engine only where they differ.
//
// The line wanted is always one that can register now. When the held account leaves the store
// (a deletion, a revocation by the hub) the store makes its first kept account active; when that
// one cannot be used now (a TCP or TLS account while logged out), the first account that can is
// made active instead. An account that stays but can no longer be used (a logout) is let go and
// named (`needsLogin`), and `canChoose` tells whether another account could be chosen. What
// counts as a change of the line is registersAlike, the rule the extension's coordinator uses too.
//
// While a call is up it changes nothing: re-initialising the engine would cut the call. The
// change waits (`waiting`) and is applied, every waiting ask in one pass, at `callEnded`; a
// change undone during the call (the line wanted is the one held again) leaves nothing waiting.
// A logout promised for the end of the call replaces the phone screen and its line: meanwhile
// nothing is changed at all, so that the engine is let go once and registered once.
// SipRegistrationStatus.active follows the account the line holds.
//
// A line that holds nothing (the start, after a logout) does not wait for every account's
// password: the active account registers as soon as its own is known and it can register now,
// and the pass goes on over the whole store when that is read (the extension, a successor, what
// needs the login), finding the line held, or changing it when the store says otherwise.
//
// One per phone screen; the engine steps are the screen's, handed over at construction. Asks
// made while one is being served are served together by one more pass after it.
class ActiveLineKeeper : public QObject
{
    Q_OBJECT

public:
    // Why the line is asked for, weakest first; asks served together take the strongest.
    enum class Ask {
        // Something the line depends on may have changed: the engine changes only when the
        // wanted line differs from the one it holds.
        follow,
        // Register the wanted line anew even when it is held (the start, a network regain, a
        // retry): the new registration replaces the old one, nothing is unregistered first.
        again,
        // The user chose the line (the settings screen's switch): it is unregistered and
        // registered anew even when it is the one held, unless a registration of it was sent
        // after the choice.
        choose,
    };
    enum class Result {
        unchanged,      // the engine already holds the wanted line
        registered,     // the wanted account was handed to the engine (for this ask or after it)
        cleared,        // no account is wanted; none is held any more
        waitingForCall, // a call is up (or a logout follows it): the change waits for its end
        lent,           // a kiosk provisioning has the engine; its hand-back asks again
    };

    // What the store holds: every account and the active id.
    struct StoredLine
    {
        QList<SipAccount> accounts;
        std::optional<QString> activeId;
    };

    struct Steps
    {
        // Reads the store. Default: AccountRepository.
        std::function<QCoro::Task<StoredLine>()> readStore;
        // The active account as soon as its own password is known, while readStore still reads
        // the others (none: no account active, or its password not known yet). Default with the
        // default readStore: AccountRepository::loadActive; otherwise none is asked.
        std::function<QCoro::Task<std::optional<SipAccount>>()> readActive;
        // Stores the active id (none: no account active). Default: AccountRepository.
        std::function<QCoro::Task<>(std::optional<QString>)> storeActiveId;
        // Whether a call is up on the engine.
        std::function<QCoro::Task<bool>()> callUp;
        // The engine lets go of every registration; a failure is the step's to swallow.
        std::function<QCoro::Task<>()> unregister;
        // Hands the account to the engine as its primary account.
        std::function<QCoro::Task<>(SipAccount)> registerPrimary;
        // The organisation's extension beside the primary account (or none).
        std::function<QCoro::Task<>(QList<SipAccount>, std::optional<SipAccount>)> ensureExtension;
        // A hub login is held.
        std::function<bool()> loggedIn;
        // Whether a login is held is not known yet (the key store did not answer its read): an
        // account that needs the login is neither registered nor deselected meanwhile.
        // Default: always known.
        std::function<bool()> loginUnknown;
        // A kiosk provisioning has borrowed the engine. Default: PrimaryRegistrationLoan.
        std::function<bool()> lent;
        // A logout waits for the end of the call (or runs): the screen goes with it.
        // Default: never.
        std::function<bool()> replacedSoon;
    };

    // The change that waits for the end of the call.
    struct Waiting
    {
        Ask ask = Ask::follow;
        // The account the line goes to then; none: the line is let go.
        std::optional<SipAccount> account;
        // A regain or retry came during the call: the line registers anew at its end even when
        // it is the one held.
        bool again = false;
    };

    explicit ActiveLineKeeper(Steps steps, QObject *parent = nullptr);

    // Brings the engine to the wanted line. A failure of the engine steps reaches every caller
    // of the pass that met it.
    QCoro::Task<Result> bring(Ask ask);
    // The call is over: what waited for it is applied in one pass (unless a logout follows).
    QCoro::Task<Result> callEnded();

    // The account last handed to the engine as primary, whatever its outcome; none when none.
    const std::optional<SipAccount> &held() const { return _held; }
    // The last pass found no stored account at all.
    bool noAccounts() const { return _noAccounts; }
    // A pass has read the store: from then on the line is what `held` says.
    bool passed() const { return _passed; }
    // A pass is under way.
    bool isBringing() const { return _passes.isRunning(); }
    // The change that waits for the end of the call, if any.
    const std::optional<Waiting> &waiting() const { return _waiting; }
    // Logged out with no line wanted: the account that a pass let go because only the hub
    // login lets it register, while it still does; without one, and unless the user chose to
    // have no line, the first listed account that needs the login when no other could
    // register now (one an earlier start let go); none otherwise.
    const std::optional<SipAccount> &needsLogin() const { return _needsLogin; }
    // The active account needs the hub login, and whether one is held is not known yet: it
    // stays chosen and waits.
    const std::optional<SipAccount> &waitsForLogin() const { return _waitsForLogin; }
    // With `needsLogin` set: another listed account can register now, for the user to choose.
    bool canChoose() const { return _canChoose; }

Q_SIGNALS:
    // The engine was handed another account, or let go of the one it held (none).
    void lineChanged(std::optional<SipAccount> account);
    // What waits for the end of the call in progress is new (another line, other settings, or
    // the line let go): the notice. Not for a retry or a regain, nor in the pass that told
    // `heldLeftStore`.
    void waitingForCall();
    // `waiting`, `needsLogin` or `waitsForLogin` changed.
    void waitingChanged();
    // The active account needs the hub login, which is not held: it is no longer active.
    void deselected();
    // The account the line held left the store (a deletion, a revocation by the hub); `next` is
    // the line wanted now (a usable one, see above), taken once the call in progress
    // (`duringCall`) has ended. Once for each account.
    void heldLeftStore(SipAccount gone, std::optional<SipAccount> next, bool duringCall);

private:
    struct Request
    {
        Ask ask = Ask::follow;
        // How many accounts had been handed to the engine when the ask came.
        quint64 askedAt = 0;
    };

    static Request merged(const Request &queued, const Request &incoming);
    QCoro::Task<Result> _pass(Request request);
    // While the line holds nothing: the active account is handed to the engine as soon as its
    // own password is known (readActive), when the pass would hand it over anyway; answers
    // whether it was.
    QCoro::Task<bool> _registerEarly(Ask ask);
    // Hands the account to the engine as the line.
    QCoro::Task<> _hand(SipAccount account, Ask ask);
    QCoro::Task<Result> _bringTo(std::optional<SipAccount> wanted, QList<SipAccount> accounts,
                                 Ask ask, bool anew);
    // Records the change for the end of the call. `regain`: the pass was asked for by a regain
    // or retry; `quiet`: the user has been told otherwise (the notice of the line that went, a
    // promised logout).
    Result _wait(Ask ask, const std::optional<SipAccount> &wanted, bool regain, bool quiet);
    void _setWaiting(std::optional<Waiting> waiting);
    void _setNeedsLogin(std::optional<SipAccount> account, bool canChoose);
    void _setWaitsForLogin(std::optional<SipAccount> account);
    void _log(const QString &line) const;

    Steps _steps;
    std::optional<SipAccount> _held;
    quint64 _handed = 0;
    bool _noAccounts = false;
    bool _passed = false;
    std::optional<Waiting> _waiting;
    std::optional<SipAccount> _needsLogin;
    std::optional<SipAccount> _waitsForLogin;
    bool _canChoose = false;
    // The account a pass let go because it needs the login, while nothing else is chosen.
    std::optional<QString> _letGoForLogin;
    // The user chose to have no line.
    bool _noneChosen = false;
    QString _leftNoticeFor;
    // A pass during a call left the extension as it was: the end of the call brings it up to
    // date.
    bool _extensionOwed = false;
    JoinedRuns<Result, Request> _passes;
};

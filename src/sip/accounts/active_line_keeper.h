#pragma once

#include "sip/accounts/sip_account.h"
#include "utils/completion.h"

#include <QList>
#include <QObject>
#include <QString>

#include <qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

// Keeps the active line, the engine's primary registration, at the one wanted: the store's
// active account with its connection and technical settings, as far as the session allows it
// (an account that needs the hub login only while logged in; nothing of the phone's own while a
// kiosk provisioning has borrowed the engine). Whatever changes one of those (an edit, a sync
// that changes or removes the active account, an account added or removed, a switch, a login or
// a logout) asks `bring`, which compares the wanted line with the one the engine holds and
// changes the engine only where they differ.
//
// While a call is up it changes nothing: re-initialising the engine would cut the call. The
// change waits and is asked for again once the call has ended (takeWaitingChange).
// SipRegistrationStatus.active follows the account the line holds.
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
        waitingForCall, // a call is up: the change waits for its end
        lent,           // a kiosk provisioning has the engine; its hand-back asks again
    };

    struct Steps
    {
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
    };

    explicit ActiveLineKeeper(Steps steps, QObject *parent = nullptr);
    ~ActiveLineKeeper() override;

    // Brings the engine to the wanted line. A failure of the engine steps reaches every caller
    // of the pass that met it.
    QCoro::Task<Result> bring(Ask ask);

    // The account last handed to the engine as primary, whatever its outcome; none when none.
    const std::optional<SipAccount> &held() const { return _held; }
    // The last pass found no stored account at all.
    bool noAccounts() const { return _noAccounts; }
    // A pass is under way.
    bool isBringing() const { return _running != nullptr; }
    // The change that waited for the end of a call, handed over once.
    std::optional<Ask> takeWaitingChange();

Q_SIGNALS:
    // The engine was handed another account, or let go of the one it held (none).
    void lineChanged(std::optional<SipAccount> account);
    // A change waits for the end of the call in progress.
    void waitingForCall();
    // The active account needs the hub login, which is not held: it is no longer active.
    void deselected();

private:
    struct Pass
    {
        Ask ask = Ask::follow;
        // How many accounts had been handed to the engine when the first ask came.
        quint64 askedAt = 0;
        Completion done;
        Result result = Result::unchanged;
        std::exception_ptr failure;
    };

    QCoro::Task<> _drive();
    QCoro::Task<Result> _pass(Ask ask, quint64 askedAt);
    QCoro::Task<Result> _bringTo(std::optional<SipAccount> wanted, QList<SipAccount> accounts,
                                 Ask ask, bool anew);
    void _log(const QString &line) const;

    Steps _steps;
    std::optional<SipAccount> _held;
    quint64 _handed = 0;
    bool _noAccounts = false;
    std::optional<Ask> _waitingChange;
    // The notice of a waiting change was given during this call.
    bool _noticeShown = false;
    std::shared_ptr<Pass> _running;
    std::shared_ptr<Pass> _queued;
};

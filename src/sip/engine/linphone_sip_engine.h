#pragma once

#include "sip/engine/engine_arguments.h"
#include "sip/engine/linphone_dtmf_pace.h"
#include "sip/engine/linphone_line.h"
#include "sip/engine/linphone_log_relay.h"
#include "sip/engine/linphone_work_folder.h"
#include "sip/engine/sip_engine_channel.h"

#include <QDir>
#include <QElapsedTimer>
#include <QList>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

// The real SIP engine, on liblinphone. It implements every method and event map of the engine
// channel. Each account (the primary one of "register", every secondary one of
// "registerAccount") runs on a SIP core of its own, so that per-core settings of the stack hold
// per account; the cores are iterated by a timer on the UI loop. The engine keeps the stack's
// files in a private folder (LinphoneWorkFolder) and removes it at "dispose"; the stack keeps
// no state of its own there (no call log, no credentials, no key cache). Machines without a
// microphone and a speaker play a silent file instead, and keep nothing of what they receive.
//
// Events are queued while the stack runs and delivered from the event loop afterwards, in
// order. Method calls are served one at a time in the order they were issued.
class LinphoneSipEngine : public SipEngineChannel,
                          private LinphoneLine::Observer,
                          private LinphoneLogRelay::Sink
{
    Q_OBJECT

public:
    explicit LinphoneSipEngine(QObject *parent = nullptr);
    ~LinphoneSipEngine() override;

    QCoro::Task<QVariant> invoke(const QString &method, const QVariantMap &arguments) override;

    // How often the cores are iterated. The stack reads what the server sent only when it is
    // iterated, so while a SIP exchange waits for its answer (a registration, a call being set
    // up or changed, an unregistration) and the stack sent or received something in the last
    // moments, it is iterated as often as the event loop allows for the first 2 ms (a server
    // nearby has answered by then) and every millisecond after, to keep a round trip close to
    // what the network takes; while anything else goes on (a call, a method call or an event
    // in the last seconds) every 20 ms; and with all quiet every 50 ms.
    static constexpr qint64 answerAtOnceMs = 2;
    static constexpr int exchangeIterateIntervalMs = 1;
    static constexpr qint64 exchangeWindowMs = 300;
    static constexpr int iterateIntervalMs = 20;
    static constexpr int quietIterateIntervalMs = 50;
    static constexpr qint64 quietAfterMs = 2000;

    // How long a transfer the far end took on may go without a word from it (its acceptance,
    // then each NOTIFY of progress) before it counts as unanswered and fails with 408: longer
    // than a target rings before the far end gives up on it itself (its NOTIFY then says why).
    static constexpr qint64 transferWaitMs = 30000;
    // transferWaitMs, or for a test the milliseconds of the environment variable
    // TAMSEL_SIP_TRANSFER_WAIT_MS.
    static qint64 transferWait();

private:
    struct Session
    {
        QTemporaryDir folder{LinphoneWorkFolder::newFolderTemplate()};
        LineSettings primary;
        QString playFile;
        int lineCount = 0;
    };

    // The call the engine reports on. There is at most one; a second incoming call is refused
    // as busy.
    struct CurrentCall
    {
        std::shared_ptr<linphone::Call> call;
        LinphoneLine *line = nullptr;
        bool incoming = false;
        bool reportedCalling = false;
        bool reportedRinging = false;
        bool reportedConfirmed = false;
        // The user hung up, cancelled or declined this call.
        bool endedHere = false;
        bool transferring = false;
        bool transferFinal = false;
        // The far end took the transfer on (it accepted the REFER or reported progress), or
        // why it did not start (the far end refused it, the stack did not send it).
        bool transferAccepted = false;
        QString transferRefusal;
        // Since the far end last said anything of the transfer it took on (its acceptance, a
        // NOTIFY of progress).
        QElapsedTimer transferHeardFrom;
        // The far end said nothing of the transfer for the wait: the user has the call back,
        // and what the far end still says of it is told as it comes.
        bool transferGaveUp = false;
        // Rises with each state the stack reports for the call: a change under way (a hold, a
        // resume) has had its answer once the state settles after it rose.
        int stateChanges = 0;
        // Digits pressed faster than the stack can send them, oldest first, and when the
        // stack is ready for the next.
        std::deque<char> dtmfQueue;
        LinphoneDtmfPace dtmfPace;
    };

    // Serves the calls one after another.
    class Turns;

    // A change of the current call that the far end has to answer (a hold, a resume, a
    // transfer): the method that asked completes with that answer. It waits off the turn, so
    // that a hang-up meanwhile is served at once.
    struct CallChange
    {
        enum class Kind { hold, resume, transfer };
        Kind kind = Kind::hold;
        std::shared_ptr<linphone::Call> call;
        int stateChangesBefore = 0;
        QString destination;
    };

    QCoro::Task<QVariant> _serve(QString method, QVariantMap arguments);
    QCoro::Task<QVariant> _dispatch(const QString &method, const QVariantMap &arguments);

    // Lifecycle and registration (linphone_sip_engine.cpp).
    QCoro::Task<> _initialize(const EngineArguments &arguments);
    void _register(const EngineArguments &arguments);
    void _registerAccount(const EngineArguments &arguments);
    // Registers the account on the line in the slot: again on the same line when nothing
    // changed, else on a new line that replaces it.
    void _registerOn(std::unique_ptr<LinphoneLine> &slot, LineSettings settings,
                     AccountSettings account);
    void _unregisterAccount(const EngineArguments &arguments);
    void _unregister();
    void _warmUpAudio();
    QCoro::Task<> _dispose();
    // Stops every line and ends the session; false when the engine was destroyed meanwhile
    // (nothing of it may be touched then).
    QCoro::Task<bool> _shutDownEverything();
    // Lets the cores run (the timer iterates them) until `done` holds or `boundMs` have passed;
    // false when the engine was destroyed meanwhile (nothing of it may be touched then).
    QCoro::Task<bool> _runUntil(std::function<bool()> done, qint64 boundMs);
    void _requireSession(const QString &method) const;
    std::unique_ptr<LinphoneLine> _createLine(LineSettings settings, AccountSettings account);
    void _retire(std::unique_ptr<LinphoneLine> line);
    void _endAfterUnregistration(LinphoneLine *line);
    void _finishEnding(LinphoneLine *line, bool timedOut);
    bool _isRetiring(const LinphoneLine *line) const;
    std::vector<LinphoneLine *> _liveLines() const;

    // Calls (linphone_sip_engine_calls.cpp).
    void _call(const EngineArguments &arguments);
    void _answer();
    void _hangup();
    void _transfer(const EngineArguments &arguments);
    void _setHold(const EngineArguments &arguments);
    // Waits for the far end's answer to the change; throws PlatformException when it refused,
    // did not answer in time, or the call ended before it answered. (A transfer the far end
    // accepted has succeeded, however soon the call ends after.)
    QCoro::Task<> _awaitCallChange(CallChange change);
    bool _isSettled(const CallChange &change) const;
    void _requireSettledChange(const CallChange &change) const;
    void _sendDtmf(const EngineArguments &arguments);
    bool _sendDtmfNow(char key);
    void _sendQueuedDtmf();
    bool _hasActiveCall() const;
    CurrentCall &_requireCall(const QString &method);
    void _reportCallState(const QString &state, const QString &reason);
    // `gaveUp`: the far end left the transfer unanswered for the wait (see transferWait()).
    void _reportTransfer(int code, bool final, bool gaveUp = false);
    // A transfer the far end took on and then left without a final word for transferWaitMs
    // has failed: the far end's target never answered.
    void _giveUpSilentTransfer();
    void _forgetCallOf(const LinphoneLine *line);

    // Driving the cores; log lines written meanwhile are tied to the line being driven.
    void _tick();
    void _noteActivity();
    void _noteTraffic();
    // A SIP exchange waits for its answer.
    bool _isExchangePending() const;
    void _adjustIterateInterval();
    template<typename Action>
    auto _drive(LinphoneLine *line, Action &&action);

    void _queueRegistration(const LinphoneLine &line, const QString &state, const QString &reason,
                            int code, int status);
    // Names the account of a secondary line in an event about it.
    static void _tagLine(QVariantMap &event, const LinphoneLine &line);
    void _queueEvent(QVariantMap event);
    void _flushEvents();
    void _log(const QString &message);

    // LinphoneLine::Observer
    void lineRegistration(LinphoneLine &line, const QString &state, const QString &reason, int code,
                          int status) override;
    void lineCallState(LinphoneLine &line, const std::shared_ptr<linphone::Call> &call,
                       linphone::Call::State state, const QString &message) override;
    void lineReferProgress(LinphoneLine &line, int code, bool final, bool answersRefer) override;
    void lineReferNotSent(LinphoneLine &line, const QString &why) override;
    void lineTransferState(LinphoneLine &line, const std::shared_ptr<linphone::Call> &call,
                           linphone::Call::State state) override;
    void lineLog(LinphoneLine &line, const QString &message) override;

    // LinphoneLogRelay::Sink
    void logLine(const LinphoneLogRelay::Line &line) override;

    std::unique_ptr<Turns> _turns;
    std::unique_ptr<Session> _session;
    std::unique_ptr<LinphoneLine> _primary;
    std::map<QString, std::unique_ptr<LinphoneLine>> _secondary;
    std::vector<std::unique_ptr<LinphoneLine>> _retiring;
    // Lines whose account is being unregistered, with the time they were asked.
    std::map<LinphoneLine *, QElapsedTimer> _ending;
    LinphoneLine *_driving = nullptr;
    CurrentCall _current;
    // Set by a method that started a CallChange, taken by _serve once the method returns.
    std::optional<CallChange> _startedChange;
    // What the far end had answered the transfer of the last call that ended during one: a
    // transfer carried out often ends the call at once, before its method reads the answer.
    // The call is named for comparison only (the waiting change holds it).
    struct EndedTransfer
    {
        const linphone::Call *call = nullptr;
        bool accepted = false;
        QString refusal;
    };
    EndedTransfer _endedTransfer;
    // Ended calls, held until the stack releases them: dropping the last reference to a call
    // while the stack still reports on it is not safe.
    std::vector<std::shared_ptr<linphone::Call>> _lingering;
    QTimer _iterateTimer;
    QTimer _dtmfTimer;
    QElapsedTimer _lastActivity;
    QElapsedTimer _lastTraffic;
    QList<QVariantMap> _pendingEvents;
    bool _flushQueued = false;
};

template<typename Action>
auto LinphoneSipEngine::_drive(LinphoneLine *line, Action &&action)
{
    const auto restore = qScopeGuard([this, previous = _driving] { _driving = previous; });
    _driving = line;
    return action();
}

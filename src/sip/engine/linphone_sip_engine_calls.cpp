#include "sip/engine/linphone_sip_engine.h"

#include "sip/engine/engine_error_code.h"
#include "sip/engine/platform_exception.h"

#include <QRegularExpression>

// The call side of LinphoneSipEngine: placing, answering and ending the one current call,
// hold, DTMF and blind transfer, and the callState, incomingCall and transferStatus events.

namespace {
const QString dtmfDigits = QStringLiteral("0123456789*#ABCD");
// Digits pressed faster than the stack sends them wait in line (LinphoneDtmfPace): every digit
// gets its 100 ms and a pause after it; SIP INFO digits go at the same pace, in order.
// More digits than this waiting is no key press any more.
constexpr std::size_t longestDtmfQueue = 64;
// A transfer whose REFER the far end left unanswered.
constexpr const char *transferTimedOut = "the far end did not answer the transfer in time";
// The stack's reason phrase for a call it ended because no media came in.
constexpr const char *mediaLostPhrase = "Media lost";
// How long a hold, a resume or a transfer waits for the far end's answer: longer than the
// stack's own time-out of the request, which ends the wait with the stack's verdict.
constexpr qint64 callChangeBoundMs = 40000;

bool isLive(linphone::Call::State state)
{
    return state != linphone::Call::State::End && state != linphone::Call::State::Released
            && state != linphone::Call::State::Error;
}

bool isEstablished(linphone::Call::State state)
{
    switch (state) {
    case linphone::Call::State::Connected:
    case linphone::Call::State::StreamsRunning:
    case linphone::Call::State::Pausing:
    case linphone::Call::State::Paused:
    case linphone::Call::State::Resuming:
    case linphone::Call::State::PausedByRemote:
    case linphone::Call::State::Updating:
    case linphone::Call::State::UpdatedByRemote:
        return true;
    default:
        return false;
    }
}

// The status the far end last answered the call's requests with, as " (488 Not Acceptable
// Here)", or nothing when it gave none.
QString farEndAnswer(const std::shared_ptr<linphone::Call> &call)
{
    const std::shared_ptr<const linphone::ErrorInfo> info = call->getErrorInfo();
    if (!info || info->getProtocolCode() < 300)
        return QString();
    return QStringLiteral(" (%1 %2)")
            .arg(info->getProtocolCode())
            .arg(QString::fromStdString(info->getPhrase()));
}

PlatformException callFailure(const QString &method, const QString &what)
{
    return PlatformException(EngineErrorCode::callFailed, method + QStringLiteral(": ") + what);
}

// The caller as the From header shows it: display name and URI, without the dialog's tag.
QString fromText(const std::shared_ptr<linphone::Call> &call)
{
    const std::shared_ptr<const linphone::Address> remote = call->getRemoteAddress();
    if (!remote)
        return QString();
    QString text = QString::fromStdString(remote->asString());
    static const QRegularExpression tag(QStringLiteral(";tag=[^;>]*"));
    return text.remove(tag);
}
} // namespace

bool LinphoneSipEngine::_hasActiveCall() const
{
    return _current.call && isLive(_current.call->getState());
}

LinphoneSipEngine::CurrentCall &LinphoneSipEngine::_requireCall(const QString &method)
{
    _requireSession(method);
    if (!_hasActiveCall())
        throw PlatformException(EngineErrorCode::noCall,
                                method + QStringLiteral(": there is no call"));
    return _current;
}

void LinphoneSipEngine::_call(const EngineArguments &arguments)
{
    _requireSession(arguments.method());
    const QString destination = arguments.nonEmptyText(QStringLiteral("destination"));
    const QString accountId = arguments.optionalText(QStringLiteral("accountId"));
    if (_hasActiveCall())
        throw PlatformException(EngineErrorCode::callInProgress,
                                QStringLiteral("call: another call is in progress"));
    LinphoneLine *line = nullptr;
    if (accountId.isNull()) {
        line = _primary.get();
        if (!line || _ending.count(line))
            throw PlatformException(EngineErrorCode::noAccount,
                                    QStringLiteral("call: no primary account is registered"));
    } else {
        const auto found = _secondary.find(accountId);
        if (found == _secondary.end() || _ending.count(found->second.get()))
            throw PlatformException(EngineErrorCode::unknownAccount,
                                    QStringLiteral("call: no account \"") + accountId
                                            + QStringLiteral("\" is registered"));
        line = found->second.get();
    }
    const std::shared_ptr<linphone::Address> address = line->destinationAddress(destination);
    const std::shared_ptr<linphone::Core> &core = line->core();
    const std::shared_ptr<linphone::Call> call = _drive(line, [&] {
        const std::shared_ptr<linphone::CallParams> params = core->createCallParams(nullptr);
        params->enableVideo(false);
        params->setMediaEncryption(linphone::MediaEncryption::None);
        return core->inviteAddressWithParams(address, params);
    });
    if (!call)
        throw callFailure(QStringLiteral("call"),
                          QStringLiteral("the SIP stack could not call \"") + destination
                                  + QStringLiteral("\""));
    _current = CurrentCall{};
    _current.call = call;
    _current.line = line;
    _current.reportedCalling = true;
    _reportCallState(QStringLiteral("CALLING"), QStringLiteral("Calling"));
    if (!isLive(call->getState())) // refused by the stack before anything was sent
        lineCallState(*line, call, linphone::Call::State::Error, QString());
}

void LinphoneSipEngine::_answer()
{
    const CurrentCall &current = _requireCall(QStringLiteral("answer"));
    const linphone::Call::State state = current.call->getState();
    if (!current.incoming
        || (state != linphone::Call::State::IncomingReceived
            && state != linphone::Call::State::IncomingEarlyMedia))
        throw PlatformException(EngineErrorCode::noCall,
                                QStringLiteral("answer: no incoming call is ringing"));
    const std::shared_ptr<linphone::Call> call = current.call;
    const int status = _drive(current.line, [&] {
        const std::shared_ptr<linphone::CallParams> params =
                call->getCore()->createCallParams(call);
        params->enableVideo(false);
        return call->acceptWithParams(params);
    });
    if (status != 0)
        throw callFailure(QStringLiteral("answer"),
                          QStringLiteral("the call could not be answered"));
}

void LinphoneSipEngine::_hangup()
{
    // Nothing to hang up (the far end has just ended the call, or there never was one): the
    // wish is already fulfilled.
    if (!_session || !_hasActiveCall()) {
        _log(QStringLiteral("hangup: there is no call; nothing to do"));
        return;
    }
    CurrentCall &current = _current;
    const std::shared_ptr<linphone::Call> call = current.call;
    const linphone::Call::State state = call->getState();
    const bool ringingHere = current.incoming
            && (state == linphone::Call::State::IncomingReceived
                || state == linphone::Call::State::IncomingEarlyMedia);
    current.endedHere = true;
    const int status = _drive(current.line, [&] {
        return ringingHere ? call->decline(linphone::Reason::Declined) : call->terminate();
    });
    if (status != 0)
        throw callFailure(QStringLiteral("hangup"), QStringLiteral("the call could not be ended"));
}

void LinphoneSipEngine::_transfer(const EngineArguments &arguments)
{
    const QString destination = arguments.nonEmptyText(QStringLiteral("destination"));
    CurrentCall &current = _requireCall(arguments.method());
    if (!isEstablished(current.call->getState()))
        throw PlatformException(EngineErrorCode::invalidCallState,
                                QStringLiteral("transfer: the call is not connected"));
    // One given up on may still complete; the user may try another meanwhile, whose word then
    // counts.
    if (current.transferring && !current.transferFinal && !current.transferGaveUp)
        throw PlatformException(EngineErrorCode::invalidCallState,
                                QStringLiteral("transfer: a transfer of the call is under way"));
    const std::shared_ptr<linphone::Address> target = current.line->destinationAddress(destination);
    const std::shared_ptr<linphone::Call> call = current.call;
    current.transferring = true;
    current.transferFinal = false;
    current.transferAccepted = false;
    current.transferGaveUp = false;
    current.transferRefusal.clear();
    const int status = _drive(current.line, [&] { return call->transferTo(target); });
    if (status != 0) {
        current.transferring = false;
        throw callFailure(QStringLiteral("transfer"),
                          QStringLiteral("the SIP stack could not transfer to \"") + destination
                                  + QStringLiteral("\""));
    }
    _startedChange =
            CallChange{CallChange::Kind::transfer, call, current.stateChanges, destination};
}

void LinphoneSipEngine::_setHold(const EngineArguments &arguments)
{
    const bool hold = arguments.boolean(QStringLiteral("hold"));
    const CurrentCall &current = _requireCall(arguments.method());
    const std::shared_ptr<linphone::Call> call = current.call;
    const linphone::Call::State state = call->getState();
    if (!isEstablished(state))
        throw PlatformException(EngineErrorCode::invalidCallState,
                                QStringLiteral("setHold: the call is not connected"));
    const bool held =
            state == linphone::Call::State::Paused || state == linphone::Call::State::Pausing;
    const CallChange::Kind kind = hold ? CallChange::Kind::hold : CallChange::Kind::resume;
    if (hold == held) {
        // The same change asked again while it is under way waits for the same answer.
        if (state == linphone::Call::State::Pausing || state == linphone::Call::State::Resuming)
            _startedChange = CallChange{kind, call, current.stateChanges, QString()};
        return;
    }
    const bool canChange = hold ? (state == linphone::Call::State::StreamsRunning
                                   || state == linphone::Call::State::PausedByRemote)
                                : state == linphone::Call::State::Paused;
    if (!canChange)
        throw PlatformException(EngineErrorCode::invalidCallState,
                                QStringLiteral("setHold: the call is being updated; try again"));
    const int before = current.stateChanges;
    const int status = _drive(current.line, [&] { return hold ? call->pause() : call->resume(); });
    if (status != 0)
        throw callFailure(QStringLiteral("setHold"),
                          hold ? QStringLiteral("the call could not be held")
                               : QStringLiteral("the call could not be "
                                                "resumed"));
    _startedChange = CallChange{kind, call, before, QString()};
}

bool LinphoneSipEngine::_isSettled(const CallChange &change) const
{
    using State = linphone::Call::State;
    if (change.call != _current.call || !isLive(change.call->getState()))
        return true;
    if (change.kind == CallChange::Kind::transfer)
        return _current.transferAccepted || !_current.transferRefusal.isEmpty();
    const State state = change.call->getState();
    if (change.kind == CallChange::Kind::hold && state == State::Paused)
        return true;
    // A refused change brings the call back to where it was; the stack reports that, so the
    // count of its reports has risen.
    const bool changing =
            state == State::Pausing || state == State::Resuming || state == State::Updating;
    return _current.stateChanges != change.stateChangesBefore && !changing;
}

void LinphoneSipEngine::_requireSettledChange(const CallChange &change) const
{
    using State = linphone::Call::State;
    const bool transfer = change.kind == CallChange::Kind::transfer;
    const QString method = transfer ? QStringLiteral("transfer") : QStringLiteral("setHold");
    if (transfer) {
        // The far end's answer decides, also when the call has ended since.
        const bool current = change.call == _current.call;
        const bool ended = !current && _endedTransfer.call == change.call.get();
        if ((current && _current.transferAccepted) || (ended && _endedTransfer.accepted))
            return;
        const QString refusal =
                current ? _current.transferRefusal : (ended ? _endedTransfer.refusal : QString());
        if (!refusal.isEmpty())
            throw callFailure(method, refusal);
    }
    if (change.call != _current.call || !isLive(change.call->getState()))
        throw PlatformException(EngineErrorCode::noCall,
                                method
                                        + QStringLiteral(": the call ended before the far end "
                                                         "answered"));
    if (transfer)
        throw callFailure(method, QString::fromLatin1(transferTimedOut));
    if (!_isSettled(change))
        throw callFailure(method, QStringLiteral("the far end did not answer"));
    const State state = change.call->getState();
    if (change.kind == CallChange::Kind::hold && state != State::Paused)
        throw callFailure(method,
                          QStringLiteral("the far end did not accept the hold")
                                  + farEndAnswer(change.call));
    if (change.kind == CallChange::Kind::resume
        && (state == State::Paused || state == State::Pausing))
        throw callFailure(method,
                          QStringLiteral("the far end did not accept the resume")
                                  + farEndAnswer(change.call));
}

QCoro::Task<> LinphoneSipEngine::_awaitCallChange(CallChange change)
{
    const bool alive =
            co_await _runUntil([this, &change] { return _isSettled(change); }, callChangeBoundMs);
    if (!alive)
        throw PlatformException(EngineErrorCode::disposed,
                                QStringLiteral("the engine was disposed before the far end "
                                               "answered"));
    _requireSettledChange(change);
}

void LinphoneSipEngine::_sendDtmf(const EngineArguments &arguments)
{
    const QString digit = arguments.text(QStringLiteral("digit"));
    if (digit.size() != 1 || !dtmfDigits.contains(digit.at(0).toUpper()))
        throw PlatformException(EngineErrorCode::invalidArgument,
                                QStringLiteral("sendDtmf: \"") + digit
                                        + QStringLiteral("\" is not a DTMF digit"));
    CurrentCall &current = _requireCall(arguments.method());
    if (!isEstablished(current.call->getState()))
        throw PlatformException(EngineErrorCode::invalidCallState,
                                QStringLiteral("sendDtmf: the call is not connected"));
    const char key = digit.at(0).toUpper().toLatin1();
    const qint64 wait = current.dtmfPace.remainingMs(current.call);
    if (current.dtmfQueue.empty() && wait == 0) {
        if (!_sendDtmfNow(key))
            throw callFailure(QStringLiteral("sendDtmf"),
                              QStringLiteral("the digit could not be sent"));
        return;
    }
    if (current.dtmfQueue.size() >= longestDtmfQueue)
        throw callFailure(QStringLiteral("sendDtmf"),
                          QStringLiteral("too many digits are waiting to be sent"));
    current.dtmfQueue.push_back(key);
    if (!_dtmfTimer.isActive())
        _dtmfTimer.start(int(wait));
}

bool LinphoneSipEngine::_sendDtmfNow(char key)
{
    const std::shared_ptr<linphone::Call> call = _current.call;
    if (_current.dtmfPace.clockStoodStill(call))
        _log(QStringLiteral("sendDtmf: the call's audio clock stood still for %1 ms; the digit "
                            "goes by the wall clock")
                     .arg(LinphoneDtmfPace::stillClockBoundMs));
    const int status = _drive(_current.line, [&] { return call->sendDtmf(key); });
    _current.dtmfPace.noteSent(call);
    return status == 0;
}

void LinphoneSipEngine::_sendQueuedDtmf()
{
    if (_current.dtmfQueue.empty())
        return;
    if (!_hasActiveCall() || !isEstablished(_current.call->getState())) {
        _log(QStringLiteral("sendDtmf: %1 waiting digit(s) dropped: the call is no longer "
                            "connected")
                     .arg(_current.dtmfQueue.size()));
        _current.dtmfQueue.clear();
        return;
    }
    // The stack's media may lag behind: the digit waits until it is ready for it.
    const qint64 wait = _current.dtmfPace.remainingMs(_current.call);
    if (wait > 0) {
        _dtmfTimer.start(int(wait));
        return;
    }
    const char key = _current.dtmfQueue.front();
    _current.dtmfQueue.pop_front();
    if (!_sendDtmfNow(key))
        _log(QStringLiteral("sendDtmf: the digit %1 could not be sent").arg(QLatin1Char(key)));
    if (!_current.dtmfQueue.empty())
        _dtmfTimer.start(int(_current.dtmfPace.remainingMs(_current.call)));
}

void LinphoneSipEngine::_reportCallState(const QString &state, const QString &reason)
{
    _queueEvent({{QStringLiteral("type"), QStringLiteral("callState")},
                 {QStringLiteral("state"), state},
                 {QStringLiteral("reason"), reason}});
}

void LinphoneSipEngine::_reportTransfer(int code, bool final, bool gaveUp)
{
    QVariantMap event{{QStringLiteral("type"), QStringLiteral("transferStatus")},
                      {QStringLiteral("code"), code},
                      {QStringLiteral("final"), final}};
    if (gaveUp)
        event.insert(QStringLiteral("gaveUp"), true);
    _queueEvent(event);
}

void LinphoneSipEngine::_forgetCallOf(const LinphoneLine *line)
{
    if (_current.line == line)
        _current = CurrentCall{};
    std::erase_if(_lingering, [line](const std::shared_ptr<linphone::Call> &call) {
        return call->getCore() == line->core();
    });
}

void LinphoneSipEngine::lineCallState(LinphoneLine &line,
                                      const std::shared_ptr<linphone::Call> &call,
                                      linphone::Call::State state, const QString &message)
{
    using State = linphone::Call::State;
    if (state == State::End || state == State::Error) {
        if (std::find(_lingering.begin(), _lingering.end(), call) == _lingering.end())
            _lingering.push_back(call);
    } else if (state == State::Released) {
        std::erase(_lingering, call);
    }
    if (state == State::IncomingReceived) {
        if (_hasActiveCall() && _current.call != call) {
            const QString from = fromText(call);
            _log(QStringLiteral("incoming call from ") + from
                 + QStringLiteral(" refused as busy: another call is in progress"));
            _drive(&line, [&] { call->decline(linphone::Reason::Busy); });
            // The caller is told "busy"; the user learns of the call from this report.
            QVariantMap event{{QStringLiteral("type"), QStringLiteral("incomingCallRefused")},
                              {QStringLiteral("from"), from},
                              {QStringLiteral("reason"), QStringLiteral("Busy Here")}};
            _tagLine(event, line);
            _queueEvent(event);
            return;
        }
        _current = CurrentCall{};
        _current.call = call;
        _current.line = &line;
        _current.incoming = true;
        QVariantMap event{{QStringLiteral("type"), QStringLiteral("incomingCall")},
                          {QStringLiteral("from"), fromText(call)}};
        _tagLine(event, line);
        _queueEvent(event);
        return;
    }
    if (call != _current.call)
        return;
    ++_current.stateChanges;

    switch (state) {
    case State::OutgoingInit:
    case State::OutgoingProgress:
        if (!_current.reportedCalling) {
            _current.reportedCalling = true;
            _reportCallState(QStringLiteral("CALLING"), QStringLiteral("Calling"));
        }
        return;
    case State::OutgoingRinging:
    case State::OutgoingEarlyMedia:
        if (!_current.reportedRinging) {
            _current.reportedRinging = true;
            _reportCallState(QStringLiteral("RINGING"),
                             state == State::OutgoingRinging ? QStringLiteral("Ringing")
                                                             : QStringLiteral("Session Progress"));
        }
        return;
    case State::Connected:
    case State::StreamsRunning:
        if (!_current.reportedConfirmed) {
            _current.reportedConfirmed = true;
            _reportCallState(QStringLiteral("CONFIRMED"), QStringLiteral("OK"));
        }
        return;
    case State::Error:
    case State::End: {
        const std::shared_ptr<const linphone::ErrorInfo> info = call->getErrorInfo();
        const int code = info ? info->getProtocolCode() : 0;
        const QString phrase = info ? QString::fromStdString(info->getPhrase()) : QString();
        // ENDED is a call that was answered and then ended, or one that the user ended
        // (hung up, cancelled, declined). Anything else failed: a final answer of 3xx to 6xx
        // to an outgoing call, an incoming call missed, a call the stack lost. An answered call
        // that the stack ends because its media stopped failed too, so that the user is told.
        const bool lostMedia = info && info->getReason() == linphone::Reason::IOError
                && phrase == QLatin1String(mediaLostPhrase);
        const bool ended = _current.endedHere
                || (state == State::End && _current.reportedConfirmed && !lostMedia);
        if (!ended) {
            const bool missed = _current.incoming && !_current.reportedConfirmed;
            const EngineLogReading::FailureText failure = missed && code <= 0
                    ? EngineLogReading::FailureText{487, QStringLiteral("Request Terminated")}
                    : EngineLogReading::failure(code, phrase, line.recentTransportFailure());
            _reportCallState(QStringLiteral("FAILED"), failure.reason);
        } else {
            _reportCallState(QStringLiteral("ENDED"),
                             phrase.isEmpty()
                                     ? (message.isEmpty() ? QStringLiteral("Call ended") : message)
                                     : phrase);
        }
        // A call that ends before the far end said how its transfer went says nothing of the
        // transfer's outcome: no final status is made up for it. (A transfer still waiting
        // for its acceptance fails as its method's answer.)
        if (_current.transferring)
            _endedTransfer =
                    EndedTransfer{call.get(), _current.transferAccepted, _current.transferRefusal};
        _current = CurrentCall{};
        return;
    }
    default:
        return;
    }
}

void LinphoneSipEngine::lineReferProgress(LinphoneLine &line, int code, bool final,
                                          bool answersRefer)
{
    if (&line != _current.line || !_current.transferring || _current.transferFinal)
        return;
    if (answersRefer && code < 200)
        return;
    if (answersRefer && code >= 300 && !_current.transferAccepted) {
        // The transfer never started: its method answers with the refusal.
        _current.transferFinal = true;
        // 408 is the proxy's word for a REFER that the far end left unanswered.
        _current.transferRefusal = code == 408
                ? QString::fromLatin1(transferTimedOut) + QStringLiteral(" (408)")
                : QStringLiteral("the far end refused the transfer (%1)").arg(code);
        return;
    }
    _current.transferAccepted = true;
    _current.transferFinal = final;
    _current.transferHeardFrom.start();
    _reportTransfer(code, final);
}

qint64 LinphoneSipEngine::transferWait()
{
    bool given = false;
    const int ms = qEnvironmentVariableIntValue("TAMSEL_SIP_TRANSFER_WAIT_MS", &given);
    return given && ms > 0 ? ms : transferWaitMs;
}

void LinphoneSipEngine::_giveUpSilentTransfer()
{
    if (!_hasActiveCall() || !_current.transferring || _current.transferFinal
        || _current.transferGaveUp || !_current.transferAccepted
        || !_current.transferHeardFrom.isValid()
        || _current.transferHeardFrom.elapsed() < transferWait())
        return;
    // The user has the call back. The transfer is not over: the target may still answer, and
    // the far end's final word is told when it comes (its success ends the call, as the stack
    // hangs up a transferred call itself).
    _current.transferGaveUp = true;
    lineLog(*_current.line,
            QStringLiteral("transfer: no final word from the far end %1 s after its last one; "
                           "the call is the user's again while the transfer may still complete")
                    .arg(_current.transferHeardFrom.elapsed() / 1000));
    _reportTransfer(408, false, true);
}

void LinphoneSipEngine::lineReferNotSent(LinphoneLine &line, const QString &why)
{
    if (&line != _current.line || !_current.transferring || _current.transferAccepted
        || _current.transferFinal)
        return;
    _current.transferFinal = true;
    _current.transferRefusal = QStringLiteral("the SIP stack did not send the transfer: ") + why;
}

void LinphoneSipEngine::lineTransferState(LinphoneLine &line,
                                          const std::shared_ptr<linphone::Call> &call,
                                          linphone::Call::State state)
{
    if (&line != _current.line || call != _current.call || !_current.transferring
        || _current.transferFinal)
        return;
    // The wire gives the exact codes; this covers a transfer that the stack ends without a
    // final notification the engine could read.
    if (state != linphone::Call::State::Error)
        return;
    _current.transferFinal = true;
    if (!_current.transferAccepted) {
        _current.transferRefusal = QStringLiteral("the SIP stack gave the transfer up");
        return;
    }
    _reportTransfer(500, true);
}

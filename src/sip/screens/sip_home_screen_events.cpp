// The phone screen's handling of the engine's events: registration and call states, incoming
// calls and transfer progress.

#include "sip/screens/sip_home_screen.h"

#include "sip/accounts/sip_registration_status.h"
#include "sip/active_call_signal.h"
#include "sip/call_history_repository.h"
#include "sip/failed_call_message.h"
#include "sip/incoming_call_ui_state.h"
#include "sip/local_notification_service.h"
#include "sip/primary_registration_loan.h"
#include "sip/ringtone_player.h"
#include "sip/room_call_ui_state.h"
#include "sip/screens/call_history_writes.h"
#include "sip/sip_failure_text.h"
#include "sip/sip_from_value.h"
#include "sip/transfer_texts.h"
#include "utils/unawaited.h"
#include "widgets/app_message.h"

#include <QTimer>

namespace {

bool endsCall(CallState state)
{
    return state == CallState::ended || state == CallState::failed;
}

} // namespace

void SIPHomeScreen::_onSipEvent(const std::shared_ptr<const SipEvent> &event)
{
    _logEvent(*event);
    if (const auto *registration = event->as<RegistrationStateEvent>())
        _onRegistrationState(*registration);
    else if (const auto *call = event->as<CallStateEvent>())
        _onCallState(*call);
    else if (const auto *incoming = event->as<IncomingCallEvent>())
        _onIncomingCall(*incoming);
    else if (const auto *refused = event->as<IncomingCallRefusedEvent>())
        _onIncomingCallRefused(*refused);
    else if (const auto *transfer = event->as<TransferStatusEvent>())
        _onTransferStatus(*transfer);
}

void SIPHomeScreen::_logEvent(const SipEvent &event)
{
    if (const auto *line = event.as<SipLogEvent>()) {
        // The keep-alive exchange would drown everything else.
        if (!line->message().contains(QStringLiteral("OPTIONS/cseq=")))
            _log(line->message());
        return;
    }
    QString detail;
    if (const auto *incoming = event.as<IncomingCallEvent>()) {
        detail = QStringLiteral("from=") + incoming->from();
    } else if (const auto *refused = event.as<IncomingCallRefusedEvent>()) {
        detail = QStringLiteral("from=") + refused->from() + QStringLiteral(" reason=")
                + refused->reason();
    } else if (const auto *call = event.as<CallStateEvent>()) {
        detail = QStringLiteral("state=") + toString(call->state()) + QStringLiteral(" reason=")
                + call->reason();
    } else if (const auto *registration = event.as<RegistrationStateEvent>()) {
        detail = QStringLiteral("state=") + toString(registration->state())
                + QStringLiteral(" reason=") + registration->reason();
    }
    _log(QStringLiteral("event: ") + event.typeName() + QLatin1Char(' ') + detail);
}

void SIPHomeScreen::_onRegistrationState(const RegistrationStateEvent &event)
{
    _audioWarmup.onRegistrationState(event.state());
    // The organisation's extension reports with its account id; the status row is the
    // primary account's.
    if (event.accountId())
        return;
    // A kiosk provisioning's attempt on the shared engine is not this screen's registration.
    if (PrimaryRegistrationLoan::lent().value())
        return;
    const bool ending = event.state() == RegistrationState::unregistering
            || event.state() == RegistrationState::unregistered;
    if (ending && (!_registeredHere || _endingOfOldLine))
        return;
    _endingOfOldLine = false;
    const bool failed = event.state() == RegistrationState::failed;
    _regState = event.state();
    _regFailReason = failed ? event.reason() : QString();
    _diagnosisReason = failed ? event.reason() : QString();
    _regFailCode = failed ? event.code() : 0;
    _regFailStatus = failed ? event.status() : 0;
    // The failure stays what the chip and the diagnosis tell while it is tried again.
    if (failed)
        _lastFailure =
                RegistrationFailure{event.reason(), event.reason(), event.code(), event.status()};
    else if (event.state() != RegistrationState::registering)
        _lastFailure.reset();
    _rebuild();
    SipRegistrationStatus::setState(event.state());
    SipRegistrationStatus::setFailReason(failed ? event.reason() : QString());
    if (failed)
        _scheduleRetry(event.code(), event.retryAfter());
    else if (event.state() == RegistrationState::registered)
        _registrationRetry.reset();
    else if (event.state() == RegistrationState::registering)
        _registrationRetry.cancelPending();
    const bool settled = failed || event.state() == RegistrationState::registered;
    if (settled && _registrationWaiter && !_registrationWaiter->isDone())
        _registrationWaiter->complete();
}

void SIPHomeScreen::_onCallState(const CallStateEvent &event)
{
    const CallState state = event.state();
    // The call being placed has its state now; the buttons follow it from here.
    _placingCall = false;
    const bool finishesRinging = state == CallState::confirmed || endsCall(state);
    if (_incomingRingStartedAt && finishesRinging) {
        const qint64 rangForMs = _incomingRingStartedAt->msecsTo(QDateTime::currentDateTime());
        _log(QStringLiteral("incoming: ringing finished state=") + toString(state)
             + QStringLiteral(" reason=") + event.reason() + QStringLiteral(" rangForMs=")
             + QString::number(rangForMs) + QStringLiteral(" answered=")
             + (state == CallState::confirmed ? QStringLiteral("true") : QStringLiteral("false")));
        _incomingRingStartedAt.reset();
    }
    if (state == CallState::failed) {
        const std::optional<QString> message = failedCallMessage(_callDirection, event.reason());
        // Callers refused while this one rang are told right after it: kept, so that their
        // notice joins this one.
        AppMessageOptions options;
        options.keep = !_missedWhileRinging.isEmpty();
        if (message)
            showAppMessage(this, *message, options);
        // A caller who gave up before the call was answered (nor declined here) is notified as
        // missed, as one refused during a call is.
        if (_callDirection == CallDirection::incoming && !_incomingFrom.isEmpty()
            && !_callClock.isValid() && !_endingCall)
            runUnawaited(LocalNotificationService::showMissedCall(_incomingFrom));
    }
    _callState = state;
    if (state == CallState::calling || state == CallState::confirmed)
        ActiveCallSignal::active().setValue(true);
    else if (state != CallState::ringing)
        ActiveCallSignal::active().setValue(false);
    if (state == CallState::confirmed)
        _onCallConfirmed();
    else if (endsCall(state))
        _onCallEnded();
    _rebuild();
}

void SIPHomeScreen::_onCallConfirmed()
{
    _isAnswering = false;
    _incomingRinging = false;
    _isOnHold = false;
    runUnawaited(LocalNotificationService::cancelIncomingCall());
    runUnawaited(RingtonePlayer::stop());
    IncomingCallUiState::clear();
    _callSeconds = 0;
    _callClock.start();
    delete _callTimer;
    _callTimer = new QTimer(this);
    _callTimer->setInterval(1000);
    connect(_callTimer, &QTimer::timeout, this, &SIPHomeScreen::_onCallTick);
    _callTimer->start();
    if (_currentIsConferenceCall)
        RoomCallUiState::update(_currentRoomName, true, 0, _currentRoomId);
}

void SIPHomeScreen::_onCallTick()
{
    // Read from the clock: timer ticks come late under load and would lose seconds.
    _callSeconds = int(_callClock.elapsed() / 1000);
    _rebuild();
    if (_currentIsConferenceCall)
        RoomCallUiState::update(_currentRoomName, true, _callSeconds, _currentRoomId);
}

void SIPHomeScreen::_onCallEnded()
{
    _endingCall = false;
    // A call that ends says nothing more of its transfer.
    _transferPending.reset();
    _transferGaveUp = false;
    if (!_isChatFlavor() && _currentIsRoomCall)
        runUnawaited(_coordinator.clearOrgRegistration());
    _isAnswering = false;
    delete _callTimer;
    _callTimer = nullptr;
    _currentIsRoomCall = false;
    _currentIsConferenceCall = false;
    _currentRoomName.clear();
    _currentRoomId.reset();
    RoomCallUiState::onHangUp = nullptr;
    RoomCallUiState::clear();
    _incomingRinging = false;
    _isOnHold = false;
    runUnawaited(LocalNotificationService::cancelIncomingCall());
    runUnawaited(RingtonePlayer::stop());
    IncomingCallUiState::clear();
    _incomingFrom.clear();
    // The talk time runs from the confirmed state to this end.
    if (_callClock.isValid())
        _callSeconds = int(_callClock.elapsed() / 1000);
    _callClock.invalidate();
    if (_callSeconds > 0 && !_historyNumber.isEmpty()) {
        // Calls missed meanwhile stand above this call's entry.
        writeCallHistory(this,
                         _missedDuringCall > 0
                                 ? CallHistoryRepository::updateDurationOfNewest(
                                         _callDirection, _historyNumber, _callSeconds)
                                 : CallHistoryRepository::updateLatestDuration(
                                         _callDirection, _historyNumber, _callSeconds));
    }
    _missedDuringCall = 0;
    _callSeconds = 0;
    _historyNumber.clear();
    _dialNumber.clear();
    _displayDestination.clear();

    // Busy for a moment longer, so that a request posted as the call ends is not placed; a
    // call that starts meanwhile keeps its own state.
    const quint64 generation = _callGeneration;
    QTimer::singleShot(_idleDelay(), this, [this, generation] {
        if (generation != _callGeneration || !endsCall(_callState))
            return;
        _callState = CallState::none;
        _rebuild();
    });

    // A change of the line that waited for the end of the call is applied now.
    runUnawaited(_applyAfterCall());
}

void SIPHomeScreen::_onIncomingCall(const IncomingCallEvent &event)
{
    ++_callGeneration;
    // A new call: an earlier call whose end never came must not lend it its talk time.
    _callClock.invalidate();
    _callDirection = CallDirection::incoming;
    const QString number = extractNumberFromSipFrom(event.from());
    if (!number.isEmpty()) {
        _historyNumber = number;
        writeCallHistory(this, CallHistoryRepository::record(number, CallDirection::incoming));
    }
    _incomingRingStartedAt = QDateTime::currentDateTime();
    _showInAppIncoming(event.from());
}

void SIPHomeScreen::_onIncomingCallRefused(const IncomingCallRefusedEvent &event)
{
    const QString number = extractNumberFromSipFrom(event.from());
    if (number.isEmpty())
        return;
    // Missed: in the history without a talk time, notified, and told at once over the call
    // that is up; an incoming call's overlay would hide the banner, so then once it goes.
    ++_missedDuringCall;
    writeCallHistory(this, CallHistoryRepository::record(number, CallDirection::incoming));
    runUnawaited(LocalNotificationService::showMissedCall(event.from()));
    const QString name = callerNameFromSipFrom(event.from());
    if (IncomingCallUiState::notifier().value()) {
        _log(QStringLiteral("missed while an incoming call rings: told once it is answered or "
                            "gone"));
        _missedWhileRinging.append(name);
        return;
    }
    showAppMessage(this, QStringLiteral("不在着信: ") + name);
}

void SIPHomeScreen::_onIncomingCallShownOrGone()
{
    if (IncomingCallUiState::notifier().value() || _missedWhileRinging.isEmpty())
        return;
    // Kept: what the answered or ended call says next joins it rather than replacing it.
    AppMessageOptions options;
    options.keep = true;
    options.duration = std::chrono::seconds(8);
    showAppMessage(this,
                   QStringLiteral("不在着信: ") + _missedWhileRinging.join(QStringLiteral("、")),
                   options);
    _missedWhileRinging.clear();
}

void SIPHomeScreen::_showInAppIncoming(const QString &from)
{
    _log(QStringLiteral("incoming: ui=in-app-overlay ringtone=app via=direct-sip"));
    _incomingFrom = from;
    _callState = CallState::ringing;
    _incomingRinging = true;
    _rebuild();
    runUnawaited(LocalNotificationService::showIncomingCall(from));
    runUnawaited(RingtonePlayer::start());
    _log(QStringLiteral("incoming: ringtone started (RingtonePlayer)"));
    QPointer<SIPHomeScreen> self = this;
    IncomingCallUiState::show(from, _boundAction(self, &SIPHomeScreen::_handleAnswer),
                              _boundAction(self, &SIPHomeScreen::_handleHangup));
}

void SIPHomeScreen::_onTransferStatus(const TransferStatusEvent &event)
{
    const QString destination = _transferPending.value_or(QString());
    if (event.gaveUp()) {
        // Back to the call; the transfer still stands until the far end's final word.
        _transferGaveUp = true;
        runUnawaited(_unholdAfterFailedTransfer());
        showAppMessage(this, transferGaveUpText(destination));
        _rebuild();
        return;
    }
    if (!event.final())
        return;
    _transferPending.reset();
    _transferGaveUp = false;
    _rebuild();
    if (event.code() >= 200 && event.code() < 300) {
        // The stack hangs up the transferred call itself. (A park has hung up already.)
        if (!destination.isEmpty())
            showAppMessage(this, transferDoneText(destination));
        return;
    }
    runUnawaited(_unholdAfterFailedTransfer());
    showAppMessage(this,
                   event.code() >= 300 ? transferOutcomeText(event.code())
                                       : transferUnknownText(destination));
}

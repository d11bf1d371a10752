// The phone screen's actions on the current call.

#include "sip/screens/sip_home_screen.h"

#include "sip/active_call_signal.h"
#include "sip/incoming_call_ui_state.h"
#include "sip/local_notification_service.h"
#include "sip/ringtone_player.h"
#include "sip/room_call_ui_state.h"
#include "sip/sip_failure_text.h"
#include "utils/debug_logger.h"
#include "utils/error_text.h"
#include "utils/task_outcome.h"
#include "widgets/app_message.h"

#include <QTimer>

QCoro::Task<> SIPHomeScreen::_handleAnswer()
{
    QPointer<SIPHomeScreen> self = this;
    _incomingRinging = false;
    _isAnswering = true;
    _rebuild();
    ActiveCallSignal::active().setValue(true);
    co_await LocalNotificationService::cancelIncomingCall();
    co_await RingtonePlayer::stop();
    IncomingCallUiState::clear();
    if (!self)
        co_return;
    const SipClient client = _sipClient;
    const TaskOutcome<void> outcome = co_await outcomeOf(client.answer());
    if (!outcome.failure)
        co_return;
    const QString error = errorText(outcome.failure);
    DebugLogger::instance().log(QStringLiteral("answer failed: ") + error);
    if (!self)
        co_return;
    showAppMessage(this, QStringLiteral("応答に失敗しました: ") + humanizeSipReason(error));
    _isAnswering = false;
    _callState = CallState::none;
    _rebuild();
    ActiveCallSignal::active().setValue(false);
}

QCoro::Task<> SIPHomeScreen::_handleHangup()
{
    QPointer<SIPHomeScreen> self = this;
    delete _callTimer;
    _callTimer = nullptr;
    _currentIsRoomCall = false;
    _currentIsConferenceCall = false;
    _currentRoomName.clear();
    _displayDestination.clear();
    RoomCallUiState::onHangUp = nullptr;
    RoomCallUiState::clear();
    const SipClient client = _sipClient;
    const TaskOutcome<void> outcome = co_await outcomeOf(client.hangup());
    if (outcome.failure) {
        const QString error = errorText(outcome.failure);
        DebugLogger::instance().log(QStringLiteral("hangup failed: ") + error);
        if (self)
            showAppMessage(this,
                           QStringLiteral("通話の切断に失敗しました: ") + humanizeSipReason(error));
    }
    co_await LocalNotificationService::cancelIncomingCall();
    co_await RingtonePlayer::stop();
    IncomingCallUiState::clear();
    if (!self)
        co_return;
    _callState = CallState::none;
    _incomingFrom.clear();
    _incomingRinging = false;
    _rebuild();
}

QCoro::Task<> SIPHomeScreen::_unholdAfterFailedTransfer()
{
    if (!_isOnHold)
        co_return;
    QPointer<SIPHomeScreen> self = this;
    const SipClient client = _sipClient;
    const TaskOutcome<void> outcome = co_await outcomeOf(client.setHold(false));
    if (outcome.failure) {
        DebugLogger::instance().log(QStringLiteral("unhold after failed transfer: ERROR ")
                                    + errorText(outcome.failure));
        co_return;
    }
    if (self)
        _isOnHold = false;
}

// The phone screen's actions on the current call.

#include "sip/screens/sip_home_screen.h"

#include "sip/active_call_signal.h"
#include "sip/incoming_call_ui_state.h"
#include "sip/local_notification_service.h"
#include "sip/ringtone_player.h"
#include "sip/room_call_ui_state.h"
#include "sip/sip_failure_text.h"
#include "sip/transfer_texts.h"
#include "utils/debug_logger.h"
#include "utils/error_text.h"
#include "utils/task_outcome.h"
#include "utils/unawaited.h"
#include "widgets/app_dialog.h"
#include "widgets/app_message.h"
#include "widgets/navigator.h"

#include <QLineEdit>
#include <QPushButton>

#include <QTimer>

// Pops every page above the phone's own page, but stops at the first page that cannot be left. For
// example, with the stack [shell, history, settings] and the shell as the own page, settings goes
// and then history goes. Without a navigator nothing happens.
void SIPHomeScreen::_showPhonePage()
{
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        return;
    // The pages opened over the phone (history, settings, a conversation) go; a page that only
    // its own actions may close (a forced update) stays.
    QWidget *own = navigator->pageOf(this);
    // Three things end the loop: only the root is left, the phone's page is on top, or the top
    // page is not leavable. Pages under an unleavable page stay as well.
    while (navigator->depth() > 1 && navigator->topPage() != own
           && Navigator::isLeavable(navigator->topPage()))
        navigator->pop();
}

// Order matters here. The screen shows "answering" and the call signal turns true before the
// engine is asked. The incoming notification and the ringtone stop first. On a failed answer, the
// state goes back to none and the signal goes back to false.
QCoro::Task<> SIPHomeScreen::_handleAnswer()
{
    // The screen can be destroyed during any co_await. Every touch of a member after an await is
    // guarded by this pointer.
    QPointer<SIPHomeScreen> self = this;
    _incomingRinging = false;
    _isAnswering = true;
    _rebuild();
    // The shell selects the phone tab when the call becomes active.
    _showPhonePage();
    ActiveCallSignal::active().setValue(true);
    co_await LocalNotificationService::cancelIncomingCall();
    co_await RingtonePlayer::stop();
    IncomingCallUiState::clear();
    if (!self)
        co_return;
    // The coroutine frame keeps its own copy of the client, so the engine call does not read the
    // member through a screen that may be gone.
    const SipClient client = _sipClient;
    const TaskOutcome<void> outcome = co_await outcomeOf(client.answer());
    // On success nothing here changes _isAnswering or _callState.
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

// The timer and the room-call display are cleared before the engine is asked, so the screen drops
// the call at once, whatever the engine answers.
QCoro::Task<> SIPHomeScreen::_handleHangup()
{
    QPointer<SIPHomeScreen> self = this;
    // Deleting a null pointer does nothing, so a hang-up with no call timer is fine.
    delete _callTimer;
    _callTimer = nullptr;
    _currentIsRoomCall = false;
    _currentIsConferenceCall = false;
    _currentRoomName.clear();
    _displayDestination.clear();
    RoomCallUiState::onHangUp = nullptr;
    RoomCallUiState::clear();
    // What ends with the screen waits for the engine's word that the call has ended.
    _endingCall = holdsCall();
    const SipClient client = _sipClient;
    const TaskOutcome<void> outcome = co_await outcomeOf(client.hangup());
    // The hang-up did not go through, so nothing waits for its end any more. The log line is
    // written even when the screen is gone.
    if (outcome.failure) {
        if (self)
            _endingCall = false;
        const QString error = errorText(outcome.failure);
        DebugLogger::instance().log(QStringLiteral("hangup failed: ") + error);
        if (self)
            showAppMessage(this,
                           QStringLiteral("通話の切断に失敗しました: ") + humanizeSipReason(error));
    }
    // These run whether or not the hang-up failed. The screen returns to no call in both cases.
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

// This only runs when the call is held. A failed unhold is logged but not shown to the user, and
// _isOnHold stays true.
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
    if (self) {
        _isOnHold = false;
        _rebuild();
    }
}

QCoro::Task<> SIPHomeScreen::_handleToggleHold()
{
    QPointer<SIPHomeScreen> self = this;
    // The wanted state is taken before the await and stored only on success. For example, an
    // unheld call asks for hold (true), and _isOnHold becomes true once the engine agrees.
    const bool wanted = !_isOnHold;
    const SipClient client = _sipClient;
    const TaskOutcome<void> outcome = co_await outcomeOf(client.setHold(wanted));
    if (!self)
        co_return;
    if (!outcome.failure) {
        _isOnHold = wanted;
        _rebuild();
        co_return;
    }
    const QString error = errorText(outcome.failure);
    _log(QStringLiteral("toggle hold failed: ") + error);
    showAppMessage(this,
                   QStringLiteral("保留の切り替えに失敗しました: ") + humanizeSipReason(error));
}

// Returns true at once when the call is already held. Otherwise the result is the engine's answer
// to the hold request.
QCoro::Task<bool> SIPHomeScreen::_holdBefore(QString logPrefix)
{
    if (_isOnHold)
        co_return true;
    QPointer<SIPHomeScreen> self = this;
    const SipClient client = _sipClient;
    const TaskOutcome<void> outcome = co_await outcomeOf(client.setHold(true));
    if (outcome.failure) {
        const QString error = errorText(outcome.failure);
        DebugLogger::instance().log(logPrefix + error);
        // The hold waits for the far end's answer: a call ended meanwhile (hung up here or
        // there) needs no word about its hold.
        if (self && _callState == CallState::confirmed)
            showAppMessage(this, QStringLiteral("保留に失敗しました: ") + humanizeSipReason(error));
        co_return false;
    }
    if (self) {
        _isOnHold = true;
        _rebuild();
    }
    co_return true;
}

// The steps are: refuse while an earlier transfer is open, hold the call, ask for a destination,
// then transfer. A cancelled or empty destination, or a failed transfer, unholds the call. An
// "already under way" refusal leaves the call held.
QCoro::Task<> SIPHomeScreen::_handleTransfer()
{
    QPointer<SIPHomeScreen> self = this;
    // Had the first one completed meanwhile, it would end the call the user talks on.
    if (_transferPending && !_transferGaveUp) {
        showAppMessage(this, transferWaitRefusalText(*_transferPending));
        co_return;
    }
    const bool held = co_await _holdBefore(QStringLiteral("hold before transfer failed: "));
    if (!held || !self)
        co_return;
    const std::optional<QString> destination = co_await _promptTransferDestination();
    if (!self)
        co_return;
    // Both cases lead to unholding: Cancel gives nullopt, and a transfer with blank text gives an
    // empty string.
    if (!destination || destination->isEmpty()) {
        co_await _unholdAfterFailedTransfer();
        co_return;
    }
    const QString target = *destination;
    const SipClient client = _sipClient;
    const TaskOutcome<void> outcome = co_await outcomeOf(client.transfer(target));
    if (!outcome.failure) {
        if (!self)
            co_return;
        // The new transfer starts its own wait, so the earlier give-up no longer applies.
        _transferPending = target;
        _transferGaveUp = false;
        _rebuild();
        showAppMessage(this, transferUnderWayText(target));
        co_return;
    }
    const QString error = errorText(outcome.failure);
    DebugLogger::instance().log(QStringLiteral("transfer failed: ") + error);
    if (isTransferUnderWayError(error)) {
        // The one under way stands: the call stays as it is.
        if (self)
            showAppMessage(this, transferWaitRefusalText(_transferPending.value_or(target)));
        co_return;
    }
    co_await _unholdAfterFailedTransfer();
    if (self)
        showAppMessage(this, QStringLiteral("転送に失敗しました: ") + transferFailureText(error));
}

// The dialog's result is the pressed button's value. Cancel's value is an invalid QVariant, which
// becomes nullopt. The transfer button returns the trimmed text, so "  201 " becomes "201".
QCoro::Task<std::optional<QString>> SIPHomeScreen::_promptTransferDestination()
{
    auto *field = new QLineEdit;
    field->setObjectName(QStringLiteral("TransferDestination"));
    field->setPlaceholderText(QStringLiteral("転送先の番号 / 内線"));
    field->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    QList<AppDialogButton> buttons;
    buttons.append(AppDialogButton(QStringLiteral("キャンセル"), QVariant()));
    AppDialogButton transfer(QStringLiteral("転送"), QVariant());
    transfer.resultOf = [field] { return QVariant(field->text().trimmed()); };
    buttons.append(transfer);
    auto *dialog = new AppDialog(QStringLiteral("転送先"), field, buttons);
    // Submitting the field is the transfer button.
    connect(field, &QLineEdit::returnPressed, dialog, [dialog] {
        const QList<QPushButton *> pressable = dialog->findChildren<QPushButton *>();
        for (QPushButton *button : pressable) {
            if (button->text() == QStringLiteral("転送"))
                button->click();
        }
    });
    // Focus is set on the next turn of the event loop, after the dialog is shown. The callback is
    // tied to the field, so it is dropped if the field is destroyed first.
    QTimer::singleShot(0, field, [field] { field->setFocus(Qt::OtherFocusReason); });
    const QVariant result = co_await AppDialog::ask(this, dialog);
    if (!result.isValid() || result.isNull())
        co_return std::nullopt;
    co_return result.toString();
}

// The call is held, then transferred to the fixed destination "700". On success the call is hung
// up here through _handleHangup. On failure it is unheld and the reason is shown.
QCoro::Task<> SIPHomeScreen::_handlePark()
{
    QPointer<SIPHomeScreen> self = this;
    const bool held = co_await _holdBefore(QStringLiteral("hold before park failed: "));
    if (!held || !self)
        co_return;
    const SipClient client = _sipClient;
    const TaskOutcome<void> outcome = co_await outcomeOf(client.transfer(QStringLiteral("700")));
    if (!outcome.failure) {
        if (!self)
            co_return;
        showAppMessage(this, QStringLiteral("パーク保留しました"));
        co_await _handleHangup();
        co_return;
    }
    const QString error = errorText(outcome.failure);
    DebugLogger::instance().log(QStringLiteral("park failed: ") + error);
    co_await _unholdAfterFailedTransfer();
    if (self)
        showAppMessage(this,
                       QStringLiteral("パーク保留に失敗しました: ") + transferFailureText(error));
}

QCoro::Task<> SIPHomeScreen::_handleParkPickup(QString slot)
{
    // Any call state other than none drops the pickup, including the idle delay after a call has
    // ended.
    if (_callState != CallState::none) {
        _log(QStringLiteral("handleParkPickup: dropped (call in progress state=")
             + toString(_callState) + QStringLiteral(")"));
        co_return;
    }
    QPointer<SIPHomeScreen> self = this;
    _callDirection = CallDirection::outgoing;
    // The pickup is resolved as a room call with no hub host. nullopt means the engine's default
    // account, which is why the log line says "default".
    const std::optional<QString> accountId = co_await _resolveOutboundAccountId(true, std::nullopt);
    if (!self)
        co_return;
    _dialNumber = slot;
    _rebuild();
    _log(QStringLiteral("handleParkPickup: dial slot=") + slot + QStringLiteral(" accountId=")
         + accountId.value_or(QStringLiteral("default")));
    // With no account id, the engine dials the slot itself. A failure here is logged and shown by
    // _showCallFailed.
    if (!accountId) {
        const SipClient client = _sipClient;
        const TaskOutcome<void> outcome = co_await outcomeOf(client.call(slot));
        if (!outcome.failure)
            co_return;
        const QString error = errorText(outcome.failure);
        _log(QStringLiteral("handleParkPickup: call failed: ") + error);
        if (self)
            _showCallFailed(error);
        co_return;
    }
    const RoomCallOutcome outcome = co_await _placeRoomCall(*accountId);
    if (!self || outcome == RoomCallOutcome::accepted)
        co_return;
    // A refusal for another reason already shows its own text.
    if (outcome == RoomCallOutcome::extensionUnavailable)
        showAppMessage(this,
                       QStringLiteral("パーク保留を取得できませんでした。少し待って再度"
                                      "お試しください。"));
    // The slot typed for the pickup is cleared whenever the room call was not accepted.
    _dialNumber.clear();
    _rebuild();
}

void SIPHomeScreen::_sendDtmf(const QString &key)
{
    // The engine has no tone for "+".
    if (key == QStringLiteral("+"))
        return;
    QPointer<SIPHomeScreen> self = this;
    // The coroutine takes its inputs as parameters, not as captures. The parameters live in the
    // coroutine frame, while captures would die with the temporary lambda at the end of this
    // statement. The raw screen pointer is used only after the guard says the screen still exists.
    runUnawaited([](SIPHomeScreen *screen, QPointer<SIPHomeScreen> self, SipClient client,
                    QString key) -> QCoro::Task<> {
        const TaskOutcome<void> outcome = co_await outcomeOf(client.sendDtmf(key));
        if (!outcome.failure)
            co_return;
        const QString error = errorText(outcome.failure);
        DebugLogger::instance().log(QStringLiteral("sendDtmf failed: ") + error);
        if (self)
            showAppMessage(screen,
                           QStringLiteral("DTMF 送信に失敗しました: ") + humanizeSipReason(error));
    }(this, self, _sipClient, key));
}

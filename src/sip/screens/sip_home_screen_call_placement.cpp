// The phone screen's outgoing calls: requests from other screens, the call button, the two
// routes (the primary account with the caller-ID prefix, the organisation's extension with its
// retries) and, in the chat flavour, outside calls that leave from a chat room.

#include "sip/screens/sip_home_screen.h"

#include "chat/services/chat_api_service.h"
#include "sip/accounts/account_repository.h"
#include "sip/accounts/registration_rules.h"
#include "sip/call_history_repository.h"
#include "sip/caller_id_prefix/caller_id_prefix_repository.h"
#include "sip/outgoing_call_request.h"
#include "sip/phone_screen_rules.h"
#include "sip/room_call_ui_state.h"
#include "sip/screens/call_history_writes.h"
#include "sip/screens/login_required_dialog.h"
#include "sip/sip_failure_text.h"
#include "utils/error_text.h"
#include "utils/task_outcome.h"
#include "utils/unawaited.h"
#include "utils/user_facing_error.h"
#include "variant/app_variant.h"
#include "widgets/app_dialog.h"
#include "widgets/app_message.h"
#include "widgets/setting_help.h"

#include <QScopeGuard>
#include <QSet>
#include <QTimer>

namespace {

// The number of times _placeRoomCall offers a room call to the engine. With 4, failures on
// attempts 1 to 3 each lead to a re-registration and a pause, while a failure on attempt 4 ends
// the call at once as extensionUnavailable, so there are at most three extra waits.
constexpr int roomCallAttempts = 4;

// A function-local static rather than a constant, so that setRoomCallPausesForTest can replace it.
// Its value is read each time _placeRoomCall pauses between attempts.
std::chrono::milliseconds &roomCallPause()
{
    static std::chrono::milliseconds pause{700};
    return pause;
}

// Waited at the end of each re-registration, including after the account list failed to load, so
// that the engine has time before the next attempt. setRoomCallPausesForTest can replace it.
std::chrono::milliseconds &reregisterPause()
{
    static std::chrono::milliseconds pause{600};
    return pause;
}

// How long an accepted call may go without the engine's first report on it.
constexpr std::chrono::milliseconds placementBound{10000};

// The engine could not use the extension's transport yet: the registration is still coming up.
bool isUnsupportedTransport(const QString &error)
{
    // A match on any one of these three substrings makes _placeRoomCall re-register and try again.
    // Any other error text ends the attempts at once, with the failure shown.
    return error.contains(QStringLiteral("PJSIP_EUNSUPTRANSPORT"))
            || error.contains(QStringLiteral("171060"))
            || error.contains(QStringLiteral("Unsupported transport"));
}

// A timed wait between room-call steps. The Completion is local, so nothing else here can reach
// it.
QCoro::Task<> pause(std::chrono::milliseconds duration)
{
    const Completion done;
    co_await done.wait(duration);
}

// Spells booleans as text for the log lines.
QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

// Replaces both function statics for the whole process, so every screen placing room calls
// afterwards uses the new pauses.
void SIPHomeScreen::setRoomCallPausesForTest(std::chrono::milliseconds reregister,
                                             std::chrono::milliseconds retry)
{
    reregisterPause() = reregister;
    roomCallPause() = retry;
}

// Handles the request the notifier currently holds. The busy check comes first, so even a park
// pickup is dropped while a call is up or being placed. Only room calls and calls from the active
// account are placed from here. In the chat flavour, any other call only fills the dial pad.
void SIPHomeScreen::_onOutgoingCallRequested()
{
    const std::optional<OutgoingCallTarget> request = OutgoingCallRequest::notifier().value();
    if (!request)
        return;
    const OutgoingCallTarget target = *request;
    // _placingCall covers the gap between the engine accepting a call and its first report, while
    // _callState still reads none.
    if (_callState != CallState::none || _placingCall) {
        _log(QStringLiteral("onOutgoingCallRequested: dropped (call in progress state=")
             + toString(_callState) + QStringLiteral(")"));
    } else if (target.isParkPickup) {
        _log(QStringLiteral("onOutgoingCallRequested: park pickup → dial ") + target.number);
        runUnawaited(_handleParkPickup(target.number));
    } else if (target.isRoomCall && !_canPlaceCalls()) {
        // Refused before anything changes here: the dial pad keeps what it held, and the room
        // that asked is shown again (outgoingCallRefused).
        _logNotRegistered();
        showAppMessage(this, QStringLiteral("SIPサーバーに登録されていません"));
        Q_EMIT outgoingCallRefused();
    } else if (target.isRoomCall || _dialsFromActiveAccount()) {
        _pendingIsRoomCall = target.isRoomCall;
        _pendingIsConferenceCall = target.isConferenceCall;
        _pendingHubHost = target.hubHost;
        _pendingName = target.name;
        _pendingRoomId = target.roomId;
        _dialNumber = target.number;
        // For a direct dial from room 12 to 0312345678, number is "*812#0312345678" and
        // displayDestination is "0312345678". The display then shows the typed number rather than
        // the dial string.
        _displayDestination = target.displayDestination.value_or(QString());
        _rebuild();
        runUnawaited(_handleCall());
    } else {
        // The user still has to choose a from-room and press the call button, which takes
        // _onCallPressed's room path.
        _log(QStringLiteral("onOutgoingCallRequested: prefill to dialpad (chat flavor, non-room)"));
        _dialNumber = target.number;
        _displayDestination.clear();
        _rebuild();
    }
    // Reached after every branch, including a dropped request, so a request is handled once and
    // never replayed.
    OutgoingCallRequest::consume();
}

void SIPHomeScreen::_onCallPressed()
{
    // A second press (a double click, Enter after the click) while the first call is being
    // placed or is up places nothing.
    if (_isPlacingCall() || _isCallShown())
        return;
    // Without a from-room, only the active-account flavour can call. Otherwise the message depends
    // on whether any room has a phone number at all.
    if (!_fromRoom) {
        if (_dialsFromActiveAccount()) {
            runUnawaited(_handleCall());
            return;
        }
        _log(QStringLiteral(
                "onCallPressed: chat flavor with no from-room — cannot place outbound"));
        showAppMessage(this,
                       _numberedRooms.isEmpty()
                               ? QStringLiteral("発信できる電話番号付きのルームがありません")
                               : QStringLiteral("発信元のルームを選択してください"));
        return;
    }
    // Trimmed so that pasted spaces at either end do not fail the domestic-number check.
    const QString number = _dialNumber.trimmed();
    if (!isDomesticNumber(number)) {
        showAppMessage(this, QStringLiteral("0 から始まる電話番号を入力してください"));
        return;
    }
    // Goes through the chat service. It ends by posting a new request, which comes back through
    // _onOutgoingCallRequested.
    runUnawaited(_startRoomOutboundFromDialpad(*_fromRoom, number));
}

// Clears every pending field, so that a stale room flag cannot reach the next call.
void SIPHomeScreen::_clearPendingRequest()
{
    _pendingIsRoomCall = false;
    _pendingIsConferenceCall = false;
    _pendingHubHost.reset();
    _pendingName.clear();
    _pendingRoomId.reset();
}

// The active-account flavour needs the primary registration to be registered. The chat flavour
// needs only some organisation extension registered with the coordinator.
bool SIPHomeScreen::_canPlaceCalls() const
{
    return _dialsFromActiveAccount() ? _regState == RegistrationState::registered
                                     : _coordinator.registeredOrgId().has_value();
}

void SIPHomeScreen::_logNotRegistered()
{
    // Logs both registration signals so that a refusal can be traced to the one that failed.
    _log(QStringLiteral("handleCall: abort — not registered (chat=")
         + flag(!_dialsFromActiveAccount()) + QStringLiteral(" regState=")
         + registrationStateNames.nameOf(_regState) + QStringLiteral(" tamselSip=")
         + flag(_coordinator.registeredOrgId().has_value()) + QStringLiteral(")"));
}

// Checks and awaits alternate: self is tested after every wait before members are touched, and
// each early return clears the pending request. A room call with an extension account goes to
// _placeRoomCall. Every other call is offered to the engine once.
QCoro::Task<> SIPHomeScreen::_handleCall()
{
    QPointer<SIPHomeScreen> self = this;
    if (!_canPlaceCalls()) {
        _logNotRegistered();
        showAppMessage(this, QStringLiteral("SIPサーバーに登録されていません"));
        // A refused request must not turn the next dial-pad call into a room call.
        _clearPendingRequest();
        co_return;
    }
    // An empty number places nothing. The pending request is still cleared so that it cannot
    // attach to a later call.
    if (_dialNumber.isEmpty()) {
        _log(QStringLiteral("handleCall: abort — dest is empty"));
        _clearPendingRequest();
        co_return;
    }

    // Take the pending request over before the first wait, so that a later request cannot mix
    // its flags into this call.
    _currentIsRoomCall = _pendingIsRoomCall;
    _currentIsConferenceCall = _pendingIsConferenceCall;
    const std::optional<QString> hubHost = _pendingHubHost;
    _currentRoomName = _pendingName;
    _currentRoomId = _pendingRoomId;
    _clearPendingRequest();
    _callDirection = CallDirection::outgoing;
    // Invalidated so that no duration is read from an earlier call before this one connects.
    _callClock.invalidate();
    // Until the engine reports on the call it accepted, the screen still reads as idle: another
    // press now would place a second call.
    _placingCall = true;
    bool accepted = false;
    // The guard resets _placingCall on every exit that did not reach acceptance, including the
    // returns after awaits. Once a call is accepted, the timer from _awaitCallState ends the
    // placement instead.
    const auto placed = qScopeGuard([self, &accepted] {
        if (self && !accepted)
            self->_placingCall = false;
    });
    // Copied before any wait, so that edits on the dial pad during placement cannot change the
    // number this call dials.
    const QString number = _dialNumber;
    // A conference call shows the room-call banner and its hang-up hook at once, before the
    // account is resolved. The hook holds only a QPointer, so it does nothing once the screen is
    // gone.
    if (_currentIsConferenceCall) {
        RoomCallUiState::onHangUp = [self] {
            if (self)
                runUnawaited(self->_handleHangup());
        };
        RoomCallUiState::update(_currentRoomName, false, 0, _currentRoomId);
    }

    // A nullopt means the engine's default route. This is also the result when the accounts fail
    // to load.
    const std::optional<QString> accountId =
            co_await _resolveOutboundAccountId(_currentIsRoomCall, hubHost);
    if (!self)
        co_return;
    _log(QStringLiteral("handleCall: dest=") + maskedNumber(number) + QStringLiteral(" isRoom=")
         + flag(_currentIsRoomCall) + QStringLiteral(" accountId=")
         + accountId.value_or(QStringLiteral("default")));

    // A room call for which no extension account was found falls back to this single-attempt path,
    // without retries.
    if (!_currentIsRoomCall || !accountId) {
        // The prefix chooses how an ordinary call presents itself; room calls, conference
        // numbers and direct-dial strings are routed by the PBX, which a prefix would break.
        const bool ordinary =
                !_currentIsRoomCall && !_currentIsConferenceCall && !isRoomDirectDial(number);
        // Example: with a prefix selected, an ordinary number gets prefix->applyTo(number). A
        // conference number, or a room call falling back here, is dialled unchanged.
        const QString destination =
                _selectedPrefix && ordinary ? _selectedPrefix->applyTo(number) : number;
        const bool isRoom = _currentIsRoomCall;
        const bool leavesARoomCall = _currentIsRoomCall || _currentIsConferenceCall;
        // Values the code needs after the await are held in locals, so that a screen destroyed
        // meanwhile is not read.
        const SipClient client = _sipClient;
        const TaskOutcome<void> outcome = co_await outcomeOf(client.call(destination, accountId));
        if (!outcome.failure) {
            // Acceptance disarms the scope guard. History is kept only for calls that are not room
            // calls, and it records the number as typed, without the prefix.
            accepted = true;
            if (self)
                _awaitCallState();
            if (!isRoom) {
                if (self)
                    _historyNumber = number;
                // Recorded once the engine accepted the call; nobody waits for it.
                writeCallHistory(self,
                                 CallHistoryRepository::record(number, CallDirection::outgoing));
            }
            co_return;
        }
        // A failure on this path is offered once, with no retry, whatever the error text.
        const QString error = errorText(outcome.failure);
        _log(QStringLiteral("call failed: ") + error);
        if (!self)
            co_return;
        _showCallFailed(error);
        // A refused room call leaves no room call behind (banner, conversation, hang-up hook).
        if (leavesARoomCall)
            _clearRoomCall();
        co_return;
    }

    // Retries and re-registration happen inside _placeRoomCall. A screen destroyed meanwhile is
    // reported as extensionUnavailable, and the self check below then returns silently.
    const RoomCallOutcome outcome = co_await _placeRoomCall(*accountId);
    if (!self)
        co_return;
    _log(QStringLiteral("handleCall: room call result ok=")
         + flag(outcome == RoomCallOutcome::accepted));
    if (outcome == RoomCallOutcome::accepted) {
        accepted = true;
        _awaitCallState();
        co_return;
    }
    // A refusal for another reason already shows its own text.
    if (outcome == RoomCallOutcome::extensionUnavailable)
        showAppMessage(this,
                       QStringLiteral("内線が未登録のため発信できませんでした。少し待って再度"
                                      "お試しください。"));
    // Any outcome other than accepted removes the banner, the hook and the room fields.
    _clearRoomCall();
}

// Each placement takes a new generation number, so that a timer from an older placement does
// nothing. Example: placement 3 arms a timer, and a later call makes it 4. When timer 3 fires, 3
// != 4 and _placingCall is left alone; timer 4 resets it ten seconds after its own call.
void SIPHomeScreen::_awaitCallState()
{
    // The engine's first report on the call ends the placement; one that never comes does so
    // after a bound, so that the call button cannot stay dead.
    const quint64 placement = ++_placement;
    QTimer::singleShot(placementBound, this, [this, placement] {
        if (placement == _placement)
            _placingCall = false;
    });
}

// The hook is dropped before the UI state is cleared, so that nothing left in the banner can reach
// this screen's hang-up.
void SIPHomeScreen::_clearRoomCall()
{
    _currentIsRoomCall = false;
    _currentIsConferenceCall = false;
    _currentRoomName.clear();
    _currentRoomId.reset();
    RoomCallUiState::onHangUp = nullptr;
    RoomCallUiState::clear();
}

QCoro::Task<std::optional<QString>>
SIPHomeScreen::_resolveOutboundAccountId(bool isRoom, std::optional<QString> hubHost)
{
    // The coordinator chooses the account from the saved accounts, the hub host, whether this is a
    // room call and the registered account. A load failure, or a destroyed screen, yields nullopt.
    QPointer<SIPHomeScreen> self = this;
    const TaskOutcome<QList<SipAccount>> accounts =
            co_await outcomeOf(AccountRepository::loadAll());
    if (!self)
        co_return std::nullopt;
    if (accounts.failure) {
        _log(QStringLiteral("_resolveOutboundAccountId: ERROR ") + errorText(accounts.failure)
             + QStringLiteral(" — fall back to default route"));
        co_return std::nullopt;
    }
    co_return _coordinator.outboundAccountId(*accounts.value, hubHost, isRoom, registeredAccount());
}

// Re-registers the organisation extension once before the first attempt. After that, only an
// unsupported-transport failure leads to another re-registration and pause before the next try.
QCoro::Task<SIPHomeScreen::RoomCallOutcome> SIPHomeScreen::_placeRoomCall(QString accountId)
{
    QPointer<SIPHomeScreen> self = this;
    co_await _reregisterOrgForRoomCall();
    if (!self)
        co_return RoomCallOutcome::extensionUnavailable;
    const SipClient client = _sipClient;
    const QString number = _dialNumber;
    for (int attempt = 1; attempt <= roomCallAttempts; ++attempt) {
        const TaskOutcome<void> outcome = co_await outcomeOf(client.call(number, accountId));
        if (!outcome.failure)
            co_return RoomCallOutcome::accepted;
        const QString error = errorText(outcome.failure);
        _log(QStringLiteral("room call attempt ") + QString::number(attempt) + QStringLiteral("/")
             + QString::number(roomCallAttempts) + QStringLiteral(" failed: ") + error);
        // Any other failure is final. Its text is shown here, and the caller shows nothing more
        // for refused.
        if (!isUnsupportedTransport(error)) {
            if (self)
                _showCallFailed(error);
            co_return RoomCallOutcome::refused;
        }
        // No re-registration or pause follows the last attempt, since nothing would use them.
        if (attempt < roomCallAttempts) {
            if (!self)
                co_return RoomCallOutcome::extensionUnavailable;
            co_await _reregisterOrgForRoomCall();
            co_await pause(roomCallPause());
            if (!self)
                co_return RoomCallOutcome::extensionUnavailable;
        }
    }
    co_return RoomCallOutcome::extensionUnavailable;
}

// Reports no failure to its caller; errors are only logged. A load failure still waits the pause.
// When no hub organisation account can be selected, it returns without re-registering or pausing.
QCoro::Task<> SIPHomeScreen::_reregisterOrgForRoomCall()
{
    _log(QStringLiteral("_reregisterOrgForRoomCall: start"));
    QPointer<SIPHomeScreen> self = this;
    const TaskOutcome<QList<SipAccount>> accounts =
            co_await outcomeOf(AccountRepository::loadAll());
    if (!self)
        co_return;
    if (accounts.failure) {
        _log(QStringLiteral("_reregisterOrgForRoomCall: ERROR ") + errorText(accounts.failure)
             + QStringLiteral(" (ルーム通話の内線登録に失敗)"));
        co_await pause(reregisterPause());
        co_return;
    }
    if (!selectHubOrgAccount(*accounts.value)) {
        _log(QStringLiteral("_reregisterOrgForRoomCall: ERROR 担当ノードの Tamsel "
                            "内線を特定できません（未同期 / isPbxExtension "
                            "無しの旧データ）。ルーム通話の内線登録を中止"));
        co_return;
    }
    const TaskOutcome<void> outcome = co_await outcomeOf(
            _coordinator.reregisterOrg(*accounts.value, registeredAccount(), _userAgent()));
    if (outcome.failure)
        _log(QStringLiteral("_reregisterOrgForRoomCall: ERROR ") + errorText(outcome.failure)
             + QStringLiteral(" (ルーム通話の内線登録に失敗)"));
    else
        _log(QStringLiteral("_reregisterOrgForRoomCall: reregisterOrg done"));
    // Waited whether or not the re-registration succeeded.
    co_await pause(reregisterPause());
}

// Refuses while a call is up. _startingRoomOutbound stays set until this task ends, and the scope
// guard resets it on every return. Only whether the telephony fetch succeeds chooses the route:
// success leads to a direct dial, failure to the conference fallback.
QCoro::Task<> SIPHomeScreen::_startRoomOutboundFromDialpad(ChatRoom room, QString number)
{
    if (_callState != CallState::none) {
        _log(QStringLiteral("startRoomOutbound: dropped (call in progress state=")
             + toString(_callState) + QStringLiteral(")"));
        co_return;
    }
    QPointer<SIPHomeScreen> self = this;
    _startingRoomOutbound = true;
    const auto started = qScopeGuard([self] {
        if (self)
            self->_startingRoomOutbound = false;
    });
    const QString masked = maskedNumber(number);
    const TaskOutcome<RoomTelephonyInfo> telephony =
            co_await outcomeOf(ChatApiService::fetchRoomTelephony(room.id()));
    if (telephony.failure)
        _log(QStringLiteral("startRoomOutbound: fetchRoomTelephony ERROR ")
             + errorKindName(telephony.failure) + QStringLiteral(" → confbridge fallback"));
    if (!self)
        co_return;
    if (telephony.failure)
        co_await _startConferenceFallback(room, number, masked);
    else
        co_await _startDirectDial(room, number, masked);
}

// Needs only the call target's SIP URI, for the hub host. The number itself is built locally from
// the room id and the typed number.
QCoro::Task<> SIPHomeScreen::_startDirectDial(ChatRoom room, QString number, QString masked)
{
    QPointer<SIPHomeScreen> self = this;
    const QString roomId = QString::number(room.id());
    _log(QStringLiteral("startRoomOutbound: direct dial mode → roomId=") + roomId
         + QStringLiteral(" to=") + masked);
    const TaskOutcome<CallTarget> target =
            co_await outcomeOf(ChatApiService::fetchCallTarget(room.id()));
    if (target.failure) {
        _log(QStringLiteral("startRoomOutbound: direct dial ERROR ")
             + errorKindName(target.failure));
        if (self)
            showAppMessage(this,
                           QStringLiteral("発信できませんでした: ")
                                   + userFacingError(target.failure));
        co_return;
    }
    if (!self)
        co_return;
    OutgoingCallTarget request;
    request.number = QStringLiteral("*8") + roomId + QStringLiteral("#") + number;
    request.name = room.name();
    request.isRoomCall = true;
    request.displayDestination = number;
    request.hubHost = hostFromSipUri(target.value->sipUri());
    // The request comes back through _onOutgoingCallRequested, which checks again that no call is
    // up. There its room flag routes it to _handleCall.
    OutgoingCallRequest::request(request);
}

// The server places the room's outside call first. Only then does this fetch the conference
// number, which the app dials as a room and conference call.
QCoro::Task<> SIPHomeScreen::_startConferenceFallback(ChatRoom room, QString number, QString masked)
{
    QPointer<SIPHomeScreen> self = this;
    _log(QStringLiteral("startRoomOutbound: confbridge mode → placeRoomCall roomId=")
         + QString::number(room.id()) + QStringLiteral(" to=") + masked);
    const TaskOutcome<void> placed =
            co_await outcomeOf(ChatApiService::placeRoomCall(room.id(), number));
    if (placed.failure) {
        _log(QStringLiteral("startRoomOutbound: placeRoomCall ERROR ")
             + errorKindName(placed.failure));
        if (self)
            showAppMessage(this, userFacingError(placed.failure));
        co_return;
    }
    _log(QStringLiteral("startRoomOutbound: placeRoomCall OK"));
    const TaskOutcome<CallTarget> target =
            co_await outcomeOf(ChatApiService::fetchCallTarget(room.id()));
    if (target.failure) {
        _log(QStringLiteral("startRoomOutbound: fetchCallTarget ERROR ")
             + errorKindName(target.failure));
        if (self)
            showAppMessage(this,
                           QStringLiteral("通話を開始できませんでした: ")
                                   + userFacingError(target.failure));
        co_return;
    }
    if (!self)
        co_return;
    // An empty conference number dials nothing here, even though the server accepted the
    // placement.
    if (target.value->conferenceNumber().isEmpty()) {
        _log(QStringLiteral("startRoomOutbound: fetchCallTarget → empty conference number"));
        showAppMessage(this, QStringLiteral("通話先を取得できませんでした"));
        co_return;
    }
    _log(QStringLiteral("startRoomOutbound: fetchCallTarget OK (conf present)"));
    OutgoingCallTarget request;
    // No displayDestination is set, so the display shows the conference number itself.
    request.number = target.value->conferenceNumber();
    request.name = room.name();
    request.isRoomCall = true;
    request.isConferenceCall = true;
    request.hubHost = hostFromSipUri(target.value->sipUri());
    OutgoingCallRequest::request(request);
}

// Microphone errors get the permission dialog instead of a one-line message.
void SIPHomeScreen::_showCallFailed(const QString &error)
{
    if (isMicrophoneError(error)) {
        runUnawaited(_showMicErrorDialog());
        return;
    }
    showAppMessage(this, QStringLiteral("発信に失敗しました: ") + humanizeSipReason(error));
}

// Builds a new dialog each round. Choosing the guide opens the page and asks again; closing, or
// any other answer, ends the loop.
QCoro::Task<> SIPHomeScreen::_showMicErrorDialog()
{
    QPointer<SIPHomeScreen> self = this;
    const QString guide = QStringLiteral("guide");
    const QString text = QStringLiteral("マイクへのアクセスが許可されていない可能性があります。OS "
                                        "の設定で ")
            + AppVariant::displayName()
            + QStringLiteral(" のマイク使用を許可してから、もう一度発信してください。");
    // The guide leaves the dialog up: it is shown again until the user closes it.
    while (self) {
        QList<AppDialogButton> buttons;
        buttons.append(AppDialogButton(QStringLiteral("許可方法を見る"), guide));
        buttons.append(AppDialogButton(QStringLiteral("閉じる"), QVariant()));
        auto *dialog = new AppDialog(QStringLiteral("マイクを使用できませんでした"), text, buttons);
        const QVariant choice = co_await AppDialog::ask(this, dialog);
        if (choice.toString() != guide)
            co_return;
        openGuideUrl(guideUrl(QString::fromLatin1(GuidePath::microphone)));
    }
}

// Runs at most one load at a time. A request that arrives during a load only sets
// _numberedRoomsAskedAgain. After a success, the rooms count as loaded for good.
QCoro::Task<> SIPHomeScreen::_loadNumberedRooms()
{
    // The hub lists rooms to a signed-in user only: a kiosk device, which has no login, would
    // only be refused. Nothing is marked loaded, so a later activation with a login asks.
    if (_numberedRoomsLoaded || !isLoggedInToHub())
        co_return;
    if (_loadingNumberedRooms) {
        _numberedRoomsAskedAgain = true;
        co_return;
    }
    _loadingNumberedRooms = true;
    _numberedRoomsAskedAgain = false;
    QPointer<SIPHomeScreen> self = this;
    const TaskOutcome<QList<ChatRoom>> rooms = co_await outcomeOf(ChatApiService::fetchRooms());
    if (!self)
        co_return;
    // Cleared before the failure check, so that the retry below can start a new load.
    _loadingNumberedRooms = false;
    // A failure leaves the selector hidden; the next network regain or activation tries again,
    // and so does one that came while this load was on its way.
    if (rooms.failure) {
        // A failed load is tried again only if another request came in while it was running.
        // Otherwise it waits for the next activation or network regain.
        if (_numberedRoomsAskedAgain)
            runUnawaited(_loadNumberedRooms());
        co_return;
    }
    _numberedRoomsLoaded = true;
    QList<ChatRoom> numbered;
    for (const ChatRoom &room : *rooms.value) {
        if (room.hasPhoneNumber())
            numbered.append(room);
    }
    _numberedRooms = numbered;
    // Resolved against the current from-room, which resolveDefaultFromRoom receives along with the
    // new list.
    _fromRoom = resolveDefaultFromRoom(_numberedRooms, _fromRoom);
    _rebuild();
}

// The cached list is shown first, but only if it holds entries. The refreshed list then replaces
// it even when empty. A failed refresh keeps whatever the cache gave.
QCoro::Task<> SIPHomeScreen::_loadCallerIdPrefixes()
{
    QPointer<SIPHomeScreen> self = this;
    const TaskOutcome<QList<CallerIdPrefix>> cached =
            co_await outcomeOf(CallerIdPrefixRepository::loadCached());
    if (!self)
        co_return;
    if (cached.value && !cached.value->isEmpty()) {
        _callerIdPrefixes = *cached.value;
        _rebuild();
    }
    const TaskOutcome<QList<CallerIdPrefix>> fresh =
            co_await outcomeOf(CallerIdPrefixRepository::refresh());
    if (!self || !fresh.value)
        co_return;
    _callerIdPrefixes = *fresh.value;
    // The selection is checked against the refreshed list before the rebuild, so that a prefix no
    // longer listed is not applied to the next call.
    _dropSelectedPrefixIfHidden();
    _logPrefixVisibility();
    _rebuild();
}

void SIPHomeScreen::_dropSelectedPrefixIfHidden()
{
    // The selection is kept only while its id still appears in the list.
    if (!_selectedPrefix)
        return;
    for (const CallerIdPrefix &prefix : _callerIdPrefixes) {
        if (prefix.id() == _selectedPrefix->id())
            return;
    }
    _log(QStringLiteral("caller-id-prefix: 選択中のプレフィックスが対象外になったため解除 id=")
         + QString::number(_selectedPrefix->id()) + QStringLiteral(" accountGroup=")
         + (_accountPrefixGroupId ? QString::number(*_accountPrefixGroupId)
                                  : QStringLiteral("null")));
    _selectedPrefix.reset();
}

void SIPHomeScreen::_logPrefixVisibility()
{
    // Logged only outside the chat flavour.
    if (_isChatFlavor())
        return;
    // Collects distinct group ids in first-seen order, with prefixes that have no group shown as
    // null.
    QStringList groups;
    for (const CallerIdPrefix &prefix : _callerIdPrefixes) {
        const QString group =
                prefix.groupId() ? QString::number(*prefix.groupId()) : QStringLiteral("null");
        if (!groups.contains(group))
            groups.append(group);
    }
    // No filtering happens here, so the visible count and the total are the same number.
    const QString count = QString::number(_callerIdPrefixes.size());
    _log(QStringLiteral("caller-id-prefix: 全件表示（絞り込みは hub 側・#2635） visible=") + count
         + QStringLiteral("/") + count + QStringLiteral(" accountGroup=")
         + (_accountPrefixGroupId ? QString::number(*_accountPrefixGroupId)
                                  : QStringLiteral("null"))
         + QStringLiteral(" groups=[") + groups.join(QStringLiteral(", ")) + QStringLiteral("]"));
}

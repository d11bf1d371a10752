// The room's telephony from the conversation: the conference presence poll and the calling
// banner, joining the room's conference, calls out with the room's number, the answer timeout of
// a call the hub placed, the failed-call event and park pickups. Every call is a request to the
// phone screen, which places it and publishes its state.
#include "chat/screens/chat_room_screen.h"

#include "auth/auth_service.h"
#include "chat/chat_config.h"
#include "chat/services/chat_api_service.h"
#include "chat/widgets/calling_banner.h"
#include "sip/accounts/registration_rules.h"
#include "sip/outgoing_call_request.h"
#include "sip/phone_screen_rules.h"
#include "sip/room_call_ui_state.h"
#include "theme/app_theme.h"
#include "utils/debug_logger.h"
#include "utils/error_text.h"
#include "utils/guarded_step.h"
#include "utils/task_outcome.h"
#include "utils/unawaited.h"
#include "utils/user_facing_error.h"
#include "variant/app_variant.h"
#include "widgets/app_dialog.h"
#include "widgets/app_message.h"
#include "widgets/credit_over_dialog.h"
#include "widgets/guarded_step_message.h"
#include "widgets/navigator.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// An outside number: a leading 0 and 10 or 11 ASCII digits in all.
QString directDialNumber(qint64 roomId, const QString &number)
{
    // The dialled string joins a fixed prefix, the room id, a hash and the typed number: room 42
    // and 0312345678 give "*842#0312345678".
    return QStringLiteral("*8") + QString::number(roomId) + QLatin1Char('#') + number;
}

QString outboundExplanation()
{
    return QStringLiteral("このルームの電話番号を発信者番号として外線へ発信します。相手にはルーム"
                          "の番号が表示され、応答するとこのルームの通話に参加します。");
}

QString extractedNumberExplanation()
{
    return QStringLiteral("このルームの電話番号を発信者番号として上記の番号へ外線発信します。相手"
                          "にはルームの番号が表示され、応答するとこのルームの通話に参加します。");
}

QString invalidNumberText()
{
    return QStringLiteral("0 から始まる電話番号を入力してください");
}

// The C string is read as UTF-8, so Japanese prefixes passed by callers come out intact.
QString prefixed(const char *prefix, const std::exception_ptr &failure)
{
    return QString::fromUtf8(prefix) + userFacingError(failure);
}

// The dialog that asks for an outside number: the explanation, the field with its error line
// and the directory pick.
struct OutboundNumberDialog
{
    // Pointers into the widgets built by outboundNumberDialog; the dialog's body is their parent.
    AppDialog *dialog = nullptr;
    QLineEdit *field = nullptr;
    QLabel *error = nullptr;
    // _askOutboundNumber connects this button to the directory pick; the dialog itself gives it no
    // action.
    QPushButton *pick = nullptr;
};

OutboundNumberDialog outboundNumberDialog()
{
    OutboundNumberDialog parts;
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto *text = new QLabel(outboundExplanation(), body);
    text->setObjectName(QStringLiteral("outboundCallText"));
    text->setProperty("role", "dialogContent");
    text->setWordWrap(true);
    column->addWidget(text);
    parts.field = new QLineEdit(body);
    parts.field->setObjectName(QStringLiteral("outboundNumberField"));
    parts.field->setPlaceholderText(QStringLiteral("0XXXXXXXXXX"));
    parts.field->setInputMethodHints(Qt::ImhDialableCharactersOnly | Qt::ImhDigitsOnly);
    // The validator admits digits only, and an empty field too, so the length and leading-zero
    // rule is checked only when the call button is pressed.
    parts.field->setValidator(new QRegularExpressionValidator(
            QRegularExpression(QStringLiteral("[0-9]*")), parts.field));
    parts.field->setMinimumHeight(40);
    parts.field->setStyleSheet(QStringLiteral("QLineEdit { font-size: 17px; padding: 4px 8px; }"));
    column->addWidget(parts.field);
    parts.error = new QLabel(body);
    parts.error->setObjectName(QStringLiteral("outboundNumberError"));
    parts.error->setTextFormat(Qt::PlainText);
    parts.error->setStyleSheet(
            QStringLiteral("color: %1; font-size: 12px;").arg(appTheme().red.name()));
    parts.error->hide();
    // Any edit hides a shown error line until the next refused press.
    QObject::connect(parts.field, &QLineEdit::textChanged, parts.error, &QWidget::hide);
    column->addWidget(parts.error);
    parts.pick = new QPushButton(QStringLiteral("連絡帳から選ぶ"), body);
    parts.pick->setObjectName(QStringLiteral("outboundPickFromDirectory"));
    parts.pick->setFlat(true);
    parts.pick->setCursor(Qt::PointingHandCursor);
    parts.pick->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; padding: 4px"
                                             " 0; text-align: left; background: none; }")
                                      .arg(appTheme().navy.name()));
    column->addWidget(parts.pick, 0, Qt::AlignLeft);

    // Plain pointers are captured: the button closures belong to the same dialog as the widgets
    // they read.
    QLineEdit *field = parts.field;
    QLabel *error = parts.error;
    // Both buttons carry an empty QVariant, so a cancel answers with no string and
    // _askOutboundNumber tells it from a call by the QString type that resultOf gives.
    AppDialogButton call(QStringLiteral("発信"), QVariant());
    // The call answers with the trimmed text, so " 0312345678 " becomes "0312345678".
    call.resultOf = [field] { return QVariant(field->text().trimmed()); };
    call.acceptsPress = [field, error] {
        // The press goes through only for a number isDomesticNumber accepts; otherwise the error
        // line shows the rule and the press is refused.
        if (isDomesticNumber(field->text().trimmed()))
            return true;
        error->setText(invalidNumberText());
        error->show();
        return false;
    };
    const QList<AppDialogButton> buttons{AppDialogButton(QStringLiteral("キャンセル"), QVariant()),
                                         call};
    parts.dialog = new AppDialog(QStringLiteral("外線に発信"), body, buttons);
    return parts;
}

AppDialog *extractedNumberDialog(const QString &number)
{
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto *shown = new QLabel(number, body);
    shown->setObjectName(QStringLiteral("outboundNumber"));
    // Plain text, so a number taken from a message is shown as written and never read as markup.
    shown->setTextFormat(Qt::PlainText);
    shown->setStyleSheet(QStringLiteral("font-size: 24px; font-weight: bold; color: %1;")
                                 .arg(appTheme().bodyLarge.name()));
    column->addWidget(shown);
    auto *text = new QLabel(extractedNumberExplanation(), body);
    text->setObjectName(QStringLiteral("AppDialogText"));
    text->setProperty("role", "dialogContent");
    text->setWordWrap(true);
    column->addWidget(text);
    // The answers are booleans: _confirmCallExtractedNumber goes on only when the answer reads as
    // true.
    const QList<AppDialogButton> buttons{AppDialogButton(QStringLiteral("キャンセル"), false),
                                         AppDialogButton(QStringLiteral("発信"), true)};
    return new AppDialog(QStringLiteral("外線に発信"), body, buttons);
}

AppDialog *parkPickupDialog(int slot)
{
    const QList<AppDialogButton> buttons{AppDialogButton(QStringLiteral("キャンセル"), false),
                                         AppDialogButton(QStringLiteral("取得"), true)};
    return new AppDialog(
            QStringLiteral("パーク保留を取得"),
            QStringLiteral("スロット %1 のパーク保留を取得します。よろしいですか？").arg(slot),
            buttons);
}

void logCreditOver(qint64 roomId, const TamselMembership &membership)
{
    const Credit &credit = membership.credit();
    // An organisation id that is not set is written as the word null in the log line.
    const QString organization = membership.organizationId()
            ? QString::number(*membership.organizationId())
            : QStringLiteral("null");
    DebugLogger::instance().log(
            QStringLiteral("ChatRoomScreen._startRoomOutboundCall: 発信中止 reason=credit_over "
                           "room=%1 org=%2 used=%3 cap=%4")
                    .arg(QString::number(roomId), organization, QString::number(credit.used()),
                         QString::number(credit.cap())));
}

void logCreditUnknown(qint64 roomId, const std::exception_ptr &failure)
{
    // The credit state could not be read; the call is not blocked, and the log line says so.
    DebugLogger::instance().log(
            QStringLiteral("ChatRoomScreen._startRoomOutboundCall: 与信状態の取得に失敗。発信は"
                           "継続（fail-open） room=%1")
                    .arg(roomId),
            errorText(failure));
}

OutgoingCallTarget conferenceRequest(const ChatRoom &room, const CallTarget &target)
{
    OutgoingCallTarget request;
    // The conference number is dialled as it is, on the hub named by the host part of the target's
    // SIP URI.
    request.number = target.conferenceNumber();
    request.name = room.name();
    request.hubHost = hostFromSipUri(target.sipUri());
    request.isRoomCall = true;
    request.isConferenceCall = true;
    request.roomId = room.id();
    return request;
}

OutgoingCallTarget directDialRequest(const ChatRoom &room, const CallTarget &target,
                                     const QString &number)
{
    OutgoingCallTarget request;
    // The dialled number is the prefixed form, while displayDestination keeps the number the user
    // typed for what is shown.
    request.number = directDialNumber(room.id(), number);
    request.name = room.name();
    request.displayDestination = number;
    request.hubHost = hostFromSipUri(target.sipUri());
    request.isRoomCall = true;
    request.roomId = room.id();
    return request;
}

OutgoingCallTarget parkPickupRequest(int slot, qint64 roomId)
{
    OutgoingCallTarget request;
    // The slot alone is dialled; no hub host is set, unlike the two room requests.
    request.number = QString::number(slot);
    request.name = QStringLiteral("パーク取得");
    request.isParkPickup = true;
    request.roomId = roomId;
    return request;
}

} // namespace

namespace {
std::function<QWidget *()> &registeredDirectoryPicker()
{
    // One function-local picker shared by every screen in the process; it stays empty until
    // setDefaultDirectoryPicker stores one.
    static std::function<QWidget *()> picker;
    return picker;
}
} // namespace

std::function<QWidget *()> ChatRoomScreen::defaultDirectoryPicker()
{
    return registeredDirectoryPicker();
}

void ChatRoomScreen::setDefaultDirectoryPicker(std::function<QWidget *()> picker)
{
    registeredDirectoryPicker() = std::move(picker);
}

bool ChatRoomScreen::conferencePollRunning() const
{
    // False before the first poll start and after _stopConfPolling.
    return _confPollTimer && _confPollTimer->isActive();
}

bool ChatRoomScreen::outboundCallTimeoutRunning() const
{
    return _outboundCallTimeout && _outboundCallTimeout->isActive();
}

void ChatRoomScreen::confirmParkPickup(int slot)
{
    runUnawaited(_confirmParkPickup(slot));
}

void ChatRoomScreen::confirmCallExtractedNumber(const QString &number)
{
    // The same rule gates the row's phone links, checked again here in case a tap reaches this
    // screen while it does not hold.
    if (_phoneLinkifyEnabled())
        runUnawaited(_confirmCallExtractedNumber(number));
}

// Conference presence.

void ChatRoomScreen::_startConfPolling()
{
    // Stopping first means a restart, for example after an interval change, never leaves the old
    // countdown running.
    _stopConfPolling();
    // One fetch starts at once, so the banner does not wait a whole interval for its first
    // participants.
    runUnawaited(_fetchConfParticipants());
    // The timer is made once and then reused, so repeated starts never connect a second timeout
    // handler.
    if (!_confPollTimer) {
        _confPollTimer = new QTimer(this);
        _confPollTimer->setObjectName(QStringLiteral("confPollTimer"));
        connect(_confPollTimer, &QTimer::timeout, this,
                [this] { runUnawaited(_fetchConfParticipants()); });
    }
    _confPollTimer->start(_confPollInterval);
}

void ChatRoomScreen::_stopConfPolling()
{
    if (_confPollTimer)
        _confPollTimer->stop();
}

QCoro::Task<> ChatRoomScreen::_fetchConfParticipants()
{
    const std::optional<TaskOutcome<QList<ConferenceParticipant>>> outcome = co_await guardedStep(
            this, outcomeOf(ChatApiService::fetchConferenceParticipants(_room.id())));
    if (!outcome)
        co_return;
    if (outcome->failure) {
        // A failed fetch empties the list, so the banner shows no participants instead of an old
        // list.
        _confParticipants.clear();
    } else {
        _confParticipants = *outcome->value;
        // The far end of a call the hub placed has joined.
        if (_confParticipants.size() >= 2)
            _cancelOutboundCallTimeout();
    }
    _callingBanner->setParticipants(_confParticipants);
}

void ChatRoomScreen::_onRoomCallUiChanged()
{
    if (_awaitingPlacedCall) {
        // The first snapshot after the join request tells whether the phone screen placed it.
        _awaitingPlacedCall = false;
        // The timeout is armed only when the first snapshot after the hub-placed call is of this
        // room; a snapshot of another call only clears the wait.
        if (_roomCallIsOurs())
            _armOutboundCallTimeout();
    }
    const bool active = RoomCallUiState::notifier().value().has_value();
    // The rest runs only when a call comes up or goes down, not on every snapshot.
    if (active == _roomCallActive)
        return;
    _roomCallActive = active;
    if (!active)
        _cancelOutboundCallTimeout();
    // The poll interval follows the call state, one value from the options while a call is up and
    // another otherwise; a paused screen keeps the new interval for its next start.
    _confPollInterval = active ? _options.activeConferencePoll : _options.conferencePoll;
    if (!_paused)
        _startConfPolling();
}

bool ChatRoomScreen::_roomCallIsOurs() const
{
    const std::optional<RoomCallSnapshot> &snapshot = RoomCallUiState::notifier().value();
    // No snapshot, or one for another room, means the call that is up is not this room's.
    return snapshot && snapshot->roomId == _room.id();
}

// Joining the room's conference.

// None when the screen went meanwhile or the failure was shown.
QCoro::Task<std::optional<CallTarget>> ChatRoomScreen::_fetchCallTarget(const char *failurePrefix)
{
    const std::optional<TaskOutcome<CallTarget>> target =
            co_await guardedStep(this, outcomeOf(ChatApiService::fetchCallTarget(_room.id())));
    if (!target)
        co_return std::nullopt;
    // The failure is shown here with the caller's prefix, so callers only need to stop on an empty
    // result.
    if (target->failure) {
        showAppMessage(this, prefixed(failurePrefix, target->failure));
        co_return std::nullopt;
    }
    co_return target->value;
}

QCoro::Task<> ChatRoomScreen::_startRoomCall(bool afterHubPlacedCall)
{
    // None also when the screen went meanwhile.
    const std::optional<CallTarget> target =
            co_await _fetchCallTarget("通話を開始できませんでした: ");
    if (!target)
        co_return;
    // A target without a conference number cannot be joined.
    if (target->conferenceNumber().isEmpty()) {
        showAppMessage(this, QStringLiteral("通話先を取得できませんでした"));
        co_return;
    }
    // Whether the phone screen placed the join shows in the room-call snapshot it publishes
    // before it consumes the request: one of this room's means placed; a consumed request
    // without one, or a snapshot of another call, means dropped. With a call up already the
    // request is dropped for sure.
    _awaitingPlacedCall = afterHubPlacedCall && !RoomCallUiState::notifier().value().has_value();
    OutgoingCallRequest::request(conferenceRequest(_room, *target));
}

void ChatRoomScreen::_onCallRequestChanged()
{
    // The request went without a snapshot clearing the flag first, so the join was dropped and no
    // timeout will be armed.
    if (!OutgoingCallRequest::notifier().value())
        _awaitingPlacedCall = false;
}

// Calls out through the room.

QCoro::Task<> ChatRoomScreen::_promptRoomOutboundCall()
{
    // None also when the screen went meanwhile.
    const std::optional<QString> number = co_await _askOutboundNumber();
    // An empty string means no usable number was given, so no membership or target is fetched.
    if (!number || number->isEmpty())
        co_return;
    co_await _startRoomOutboundCall(*number);
}

QCoro::Task<std::optional<QString>> ChatRoomScreen::_askOutboundNumber()
{
    const OutboundNumberDialog parts = outboundNumberDialog();
    const QPointer<QLineEdit> field(parts.field);
    const QPointer<QLabel> error(parts.error);
    connect(parts.pick, &QPushButton::clicked, this,
            [this, field, error] { runUnawaited(_fillFromDirectory(field, error)); });
    // Focus is set on the next event loop turn, after the dialog is shown; the guarded pointer
    // skips it if the field went first.
    QTimer::singleShot(0, parts.field, [field] {
        if (field)
            field->setFocus();
    });
    const std::optional<QVariant> answer =
            co_await guardedStep(this, AppDialog::ask(this, parts.dialog));
    // Only the call button yields a string, so cancel and dismissal both end in no number.
    if (!answer || answer->typeId() != QMetaType::QString)
        co_return std::nullopt;
    co_return answer->toString();
}

QCoro::Task<> ChatRoomScreen::_fillFromDirectory(QPointer<QLineEdit> field, QPointer<QLabel> error)
{
    // None also when the screen went meanwhile.
    const std::optional<QString> picked = co_await _pickDirectoryNumber();
    // The field may have closed with its dialog while the picker was open, and an empty pick
    // leaves the typed text as it is.
    if (!field || !picked || picked->isEmpty())
        co_return;
    // The rule is applied at the call only.
    field->setText(*picked);
    if (error) {
        // The error is cleared as well as hidden, so a picked number never shows beside an old
        // message.
        error->clear();
        error->hide();
    }
}

QCoro::Task<std::optional<QString>> ChatRoomScreen::_pickDirectoryNumber()
{
    Navigator *navigator = Navigator::of(this);
    // Without a navigator or a directory picker in the options, the pick does nothing.
    if (!navigator || !_options.directoryPicker)
        co_return std::nullopt;
    const std::optional<QVariant> result =
            co_await guardedStep(this, navigator->push(_options.directoryPicker()));
    // Only a string result counts as a picked number; any other result from the picked page is
    // ignored.
    if (!result || result->typeId() != QMetaType::QString)
        co_return std::nullopt;
    co_return result->toString();
}

bool ChatRoomScreen::_phoneLinkifyEnabled() const
{
    // Only the chat variant, and only in a room with a phone number, turns numbers in messages
    // into call links.
    return AppVariant::current() == AppVariant::chat && _room.hasPhoneNumber();
}

QCoro::Task<> ChatRoomScreen::_confirmCallExtractedNumber(QString number)
{
    const std::optional<QVariant> answer =
            co_await guardedStep(this, AppDialog::ask(this, extractedNumberDialog(number)));
    // Cancel, dismissal and a screen gone meanwhile all give no true answer.
    if (!answer || !answer->toBool())
        co_return;
    co_await _startRoomOutboundCall(number);
}

QCoro::Task<> ChatRoomScreen::_startRoomOutboundCall(QString number)
{
    // These awaits are not guarded, so the screen may be gone after each; the guarded pointer is
    // checked before it is used.
    QPointer<ChatRoomScreen> self(this);
    const qint64 roomId = _room.id(); // the log lines name it also when the page went
    const TaskOutcome<TamselMembership> membership =
            co_await outcomeOf(AuthService::fetchMembership());
    // A failed membership read lets the call go on after logging; only a read that shows the
    // credit over stops it.
    if (membership.failure) {
        logCreditUnknown(roomId, membership.failure);
    } else if (membership.value->credit().over()) {
        logCreditOver(roomId, *membership.value);
        // The credit log is written even when the screen went, but the dialog shows only while it
        // is still there.
        if (self)
            co_await showCreditOverDialog(this);
        co_return;
    }
    if (!self)
        co_return;
    const TaskOutcome<RoomTelephonyInfo> telephony =
            co_await outcomeOf(ChatApiService::fetchRoomTelephony(_room.id()));
    if (!self)
        co_return;
    // A telephony read that succeeds sends the call through the phone screen's queue; when it
    // fails the hub places the call instead.
    if (!telephony.failure)
        co_await _startRoomOutboundCallViaQueue(number);
    else
        co_await _placeRoomCallByHub(number);
}

QCoro::Task<> ChatRoomScreen::_startRoomOutboundCallViaQueue(QString number)
{
    // None also when the screen went meanwhile.
    const std::optional<CallTarget> target = co_await _fetchCallTarget("発信できませんでした: ");
    if (!target)
        co_return;
    // The request is answered at once, possibly closing this screen.
    const QPointer<ChatRoomScreen> self(this);
    OutgoingCallRequest::request(directDialRequest(_room, *target, number));
    // Back to the application shell, where the phone screen shows the call.
    if (self) {
        // The screen may have closed while the request was handled, so the navigator is looked up
        // only if it is still there.
        if (Navigator *navigator = Navigator::of(this))
            navigator->popUntilFirst();
    }
}

QCoro::Task<> ChatRoomScreen::_placeRoomCallByHub(QString number)
{
    const bool placed = co_await guardedStepShowingFailure(
            this, ChatApiService::placeRoomCall(_room.id(), number), QString());
    // A false result means the failure was shown or the screen went, and no join is attempted.
    if (!placed)
        co_return;
    // The outside party arrives in the room's conference; the user joins it there.
    co_await _startRoomCall(true);
}

// The answer timeout of a call the hub placed.

void ChatRoomScreen::_armOutboundCallTimeout()
{
    // Made once, single shot, and reused; start restarts a countdown that is already running.
    if (!_outboundCallTimeout) {
        _outboundCallTimeout = new QTimer(this);
        _outboundCallTimeout->setObjectName(QStringLiteral("outboundCallTimeout"));
        _outboundCallTimeout->setSingleShot(true);
        connect(_outboundCallTimeout, &QTimer::timeout, this,
                &ChatRoomScreen::_onOutboundCallTimeout);
    }
    _outboundCallTimeout->start(_options.outboundCallAnswer);
}

void ChatRoomScreen::_cancelOutboundCallTimeout()
{
    // Cancelling also ends the wait for a placed-call snapshot, so a late snapshot cannot arm the
    // timeout again.
    _awaitingPlacedCall = false;
    if (_outboundCallTimeout)
        _outboundCallTimeout->stop();
}

void ChatRoomScreen::_onOutboundCallTimeout()
{
    // Two or more participants at the deadline means the far end joined, so the call is kept.
    if (_confParticipants.size() >= 2)
        return;
    showAppMessage(this, QStringLiteral("相手先に接続できませんでした。"));
    // Otherwise the user is told and the room's call is hung up.
    RoomCallUiState::hangUpRoom(_room.id());
}

void ChatRoomScreen::_handleRoomCallFailed(const QJsonObject &frame)
{
    // The timeout is cancelled first, so it cannot fire and show a second message for the same
    // call.
    _cancelOutboundCallTimeout();
    // The frame's data value picks the message that is shown.
    showAppMessage(this, ChatConfig::roomCallFailureLabel(frame.value(QStringLiteral("data"))));
    RoomCallUiState::hangUpRoom(_room.id());
}

// Park pickup.

QCoro::Task<> ChatRoomScreen::_confirmParkPickup(int slot)
{
    const std::optional<QVariant> answer =
            co_await guardedStep(this, AppDialog::ask(this, parkPickupDialog(slot)));
    if (!answer || !answer->toBool())
        co_return;
    // The pickup goes out as a call request for the slot, with this room's id, only after a true
    // answer.
    OutgoingCallRequest::request(parkPickupRequest(slot, _room.id()));
}

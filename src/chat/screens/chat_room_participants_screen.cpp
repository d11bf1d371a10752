/*
 * Runs the participants page for one room. The constructor starts three loads — members with the
 * room's owner, organisation members, and phone devices — and each state change calls _rebuild to
 * redraw the cards. The device load waits on _startMembersLoaded until the member load has set the
 * owner, because whether device candidates are fetched depends on _canEdit; the destructor
 * completes it so a waiting load can end. When a change's outcome is not known, or its failure
 * does not prove a refusal by the hub, the page reads the state back. _changed becomes the page's
 * result when it is closed with the back button.
 */
#include "chat/screens/chat_room_participants_screen.h"

#include "auth/auth_service.h"
#include "chat/screens/back_with_result.h"
#include "chat/services/chat_api_service.h"
#include "chat/widgets/icon_busy_button.h"
#include "utils/debug_logger.h"
#include "utils/error_text.h"
#include "utils/guarded_step.h"
#include "utils/shown_text.h"
#include "utils/task_outcome.h"
#include "utils/unawaited.h"
#include "utils/user_facing_error.h"
#include "utils/utf8_text.h"
#include "widgets/app_bar.h"
#include "widgets/app_dialog.h"
#include "widgets/app_message.h"
#include "widgets/guarded_step_message.h"

#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

void logFailure(const char *message, const std::exception_ptr &error)
{
    DebugLogger::instance().log(utf8Text(message), errorText(error));
}

// The outcome of a load, its failure logged as `line` before anyone looks at it: the line is
// written even when the page closed while the load ran.
template<typename T>
QCoro::Task<TaskOutcome<T>> loggingFailure(const char *line, QCoro::Task<T> load)
{
    TaskOutcome<T> outcome = co_await outcomeOf(std::move(load));
    // The outcome is passed on unchanged after logging, so callers still decide what the page
    // shows.
    if (outcome.failure)
        logFailure(line, outcome.failure);
    co_return outcome;
}

// Grants or takes the admin right: the request, started.
QCoro::Task<> adminChange(qint64 roomId, qint64 userId, bool grant)
{
    // Returns the service's task directly: grant calls addAdminToRoom, otherwise
    // removeAdminFromRoom.
    if (grant)
        return ChatApiService::addAdminToRoom(roomId, userId);
    return ChatApiService::removeAdminFromRoom(roomId, userId);
}

// Built outside the coroutine that asks: no brace-initialised lists in coroutine bodies.
AppDialog *detachDialog(const RoomDevice &device)
{
    // Cancel answers false and "外す" answers true; _removeDevice goes on only with QVariant(true).
    const QList<AppDialogButton> buttons = {AppDialogButton(utf8Text("キャンセル"), false),
                                            AppDialogButton(utf8Text("外す"), true, true)};
    return new AppDialog(
            utf8Text("電話機を外す"),
            device.displayName()
                    + utf8Text(" をこのルームから外します。着信しても鳴らなくなります。"),
            buttons);
}

// What every change of this page names when its outcome is not known.
QString memberChangeName()
{
    return QStringLiteral("メンバーの変更");
}

} // namespace

ChatRoomParticipantsScreen::ChatRoomParticipantsScreen(const ChatRoom &room, QWidget *parent)
    : QWidget(parent),
      _roomId(room.id()),
      _cards(nullptr),
      _inviteInput(nullptr),
      _inviteButton(nullptr)
{
    setObjectName(QStringLiteral("ChatRoomParticipantsScreen"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *bar = new AppBar(utf8Text("参加者"), this, this);
    // The lambda reads _changed when the page closes, so changes made after construction are
    // included.
    closeWithResultOnBack(bar, this, [this] { return QVariant(_changed); });
    layout->addWidget(bar);

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("ParticipantsScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral(
            "QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto *column = new QWidget;
    _cards = new QVBoxLayout(column);
    _cards->setContentsMargins(16, 16, 16, 16);
    _cards->setSpacing(16);
    _cards->addWidget(_buildEmailPhoneInviteSection());
    _cards->addStretch(1);
    scroll->setWidget(column);
    layout->addWidget(scroll, 1);

    // Drawn once before the loads start; each load then sets its loading flag and redraws again.
    _rebuild();
    runUnawaited(_loadRoomUsers());
    runUnawaited(_loadOrgMembers());
    runUnawaited(_loadDevices());
}

ChatRoomParticipantsScreen::~ChatRoomParticipantsScreen()
{
    // A device load still waiting for the owner's id ends quietly.
    _startMembersLoaded.complete();
}

bool ChatRoomParticipantsScreen::_canEdit() const
{
    // False while no owner id is known, so nothing is editable until the member list has loaded.
    return _ownerUserId && _ownerUserId == AuthService::userId();
}

QList<OrganizationMember> ChatRoomParticipantsScreen::_invitableOrgMembers() const
{
    // Collects member ids in a set, so each candidate is checked in constant time; candidates keep
    // the organisation list's order.
    QSet<qint64> memberIds;
    for (const User &member : _members)
        memberIds.insert(member.id());
    QList<OrganizationMember> invitable;
    for (const OrganizationMember &candidate : _orgMembers) {
        if (!memberIds.contains(candidate.id()))
            invitable.append(candidate);
    }
    return invitable;
}

void ChatRoomParticipantsScreen::_message(const QString &message)
{
    showAppMessage(this, message);
}

QCoro::Task<> ChatRoomParticipantsScreen::_readBackMembers()
{
    // The room behind this page shows the members again too.
    _changed = true;
    co_await guardedStep(this, _loadRoomUsers());
}

QCoro::Task<> ChatRoomParticipantsScreen::_loadRoomUsers()
{
    _loadingMembers = true;
    _rebuild();
    const std::optional<TaskOutcome<RoomUsers>> loaded =
            co_await guardedStep(this, outcomeOf(ChatApiService::fetchRoomUsers(_roomId)));
    if (!loaded)
        co_return;
    // Cleared only after guardedStep returned a value. On failure the previous members and owner
    // stay.
    _loadingMembers = false;
    if (loaded->value) {
        _members = loaded->value->users;
        _ownerUserId = loaded->value->ownerUserId;
    }
    // Completed on failure as well as on success, so a device load waiting for the owner goes on
    // either way.
    _startMembersLoaded.complete();
    _rebuild();
    if (loaded->failure)
        _message(utf8Text("ユーザー一覧の取得失敗: ") + userFacingError(loaded->failure));
}

QCoro::Task<> ChatRoomParticipantsScreen::_loadOrgMembers()
{
    _loadingOrgMembers = true;
    _rebuild();
    const std::optional<TaskOutcome<QList<OrganizationMember>>> loaded = co_await guardedStep(
            this,
            loggingFailure("ルーム参加者: 組織ユーザーの取得に失敗（セクションを隠す）",
                           ChatApiService::fetchOrganizationMembers()));
    if (!loaded)
        co_return;
    // A failed load leaves an empty list; the failure was already logged by loggingFailure.
    _orgMembers = loaded->value.value_or(QList<OrganizationMember>());
    _loadingOrgMembers = false;
    _rebuild();
}

QCoro::Task<> ChatRoomParticipantsScreen::_loadDevices()
{
    _loadingDevices = true;
    _rebuild();
    const std::optional<TaskOutcome<QList<RoomDevice>>> devices = co_await guardedStep(
            this,
            loggingFailure("ルーム参加者: 電話機の取得に失敗（セクションを隠す）",
                           ChatApiService::fetchRoomDevices(_roomId)));
    if (!devices)
        co_return;
    // A failed device load shows no devices and skips the owner wait and the candidate fetch.
    if (devices->failure) {
        _roomDevices.clear();
        _loadingDevices = false;
        _rebuild();
        co_return;
    }
    const Completion membersLoaded = _startMembersLoaded;
    const std::optional<QVariant> membersShown = co_await guardedStep(this, membersLoaded.wait());
    if (!membersShown)
        co_return;
    QList<RoomDevice> candidates;
    // Candidates are fetched only for the owner; a failed fetch gives an empty candidate list.
    if (_canEdit()) {
        const std::optional<TaskOutcome<QList<RoomDevice>>> offered = co_await guardedStep(
                this,
                loggingFailure("ルーム参加者: 電話機の候補取得に失敗（追加の導線を出さない）",
                               ChatApiService::fetchRoomDeviceCandidates(_roomId)));
        if (!offered)
            co_return;
        candidates = offered->value.value_or(QList<RoomDevice>());
    }
    // Devices and candidates are assigned together after both waits, so one rebuild shows them
    // side by side.
    _roomDevices = *devices->value;
    _candidates = candidates;
    _loadingDevices = false;
    _rebuild();
}

QCoro::Task<> ChatRoomParticipantsScreen::_toggleAdmin(User user)
{
    // The current role decides the direction: an "admin" loses the right, anyone else is granted
    // it.
    const bool wasAdmin = user.role() == QLatin1String("admin");
    const ChangeEnding ended =
            co_await guardedChangeShowingFailure(this, adminChange(_roomId, user.id(), !wasAdmin),
                                                 utf8Text("権限変更失敗: "), memberChangeName());
    // An unknown outcome reads the members back; any ending other than done then stops, since the
    // helper has already shown the failure.
    if (ended == ChangeEnding::notKnown)
        co_await _readBackMembers();
    if (ended != ChangeEnding::done)
        co_return;
    _changed = true;
    const bool reloaded = co_await guardedStep(this, _loadRoomUsers());
    // The confirmation is shown only when the reload came back.
    if (!reloaded)
        co_return;
    _message(user.name()
             + (wasAdmin ? utf8Text(" の管理者権限を解除しました")
                         : utf8Text(" を管理者にしました")));
}

QCoro::Task<> ChatRoomParticipantsScreen::_removeUser(User user)
{
    // Follows the same pattern as _toggleAdmin: read back when not known, reload and confirm only
    // when done.
    const ChangeEnding ended = co_await guardedChangeShowingFailure(
            this, ChatApiService::removeUserFromRoom(_roomId, user.id()), utf8Text("削除失敗: "),
            memberChangeName());
    if (ended == ChangeEnding::notKnown)
        co_await _readBackMembers();
    if (ended != ChangeEnding::done)
        co_return;
    _changed = true;
    const bool reloaded = co_await guardedStep(this, _loadRoomUsers());
    if (!reloaded)
        co_return;
    _message(ShownText::line(user.name()) + utf8Text(" を削除しました"));
}

QCoro::Task<> ChatRoomParticipantsScreen::_toggleDeviceRing(RoomDevice device, bool ring)
{
    // On a failure the switch never moved: it shows the hub's state, read again when the
    // outcome is not known.
    const ChangeEnding ended = co_await guardedChangeShowingFailure(
            this, ChatApiService::setRoomDeviceRing(_roomId, device.id(), ring),
            utf8Text("鳴動の変更に失敗: "), memberChangeName());
    if (ended == ChangeEnding::notKnown)
        co_await guardedStep(this, _loadDevices());
    if (ended != ChangeEnding::done)
        co_return;
    // On success the switch is updated in the local copy through copyWith, without another device
    // load.
    for (RoomDevice &roomDevice : _roomDevices) {
        if (roomDevice.id() == device.id())
            roomDevice = roomDevice.copyWith(ring);
    }
    _rebuild();
}

QCoro::Task<bool> ChatRoomParticipantsScreen::_changeDevice(qint64 deviceId, QCoro::Task<> request,
                                                            QString failurePrefix)
{
    // Marks the device as busy until its list has been read again, so _addDevice and _removeDevice
    // ignore repeated taps.
    _busyDevices.insert(deviceId);
    _rebuild();
    const std::optional<TaskOutcome<void>> outcome =
            co_await guardedStep(this, outcomeOf(std::move(request)));
    if (!outcome)
        co_return false;
    if (outcome->failure) {
        _message(changeFailureText(failurePrefix, memberChangeName(), outcome->failure));
        // A proven refusal leaves the devices unchanged, so they are not reloaded; any other
        // failure reads them back.
        if (!provesHubRefusal(outcome->failure)) {
            const bool reloaded = co_await guardedStep(this, _loadDevices());
            if (!reloaded)
                co_return false;
        }
    } else {
        const bool reloaded = co_await guardedStep(this, _loadDevices());
        if (!reloaded)
            co_return false;
        _changed = true;
    }
    _busyDevices.remove(deviceId);
    _rebuild();
    // True only when the request itself succeeded, whatever the reload that followed.
    co_return !outcome->failure;
}

QCoro::Task<> ChatRoomParticipantsScreen::_addDevice(RoomDevice device)
{
    if (_busyDevices.contains(device.id()))
        co_return;
    const std::optional<bool> added = co_await guardedStep(
            this,
            _changeDevice(device.id(), ChatApiService::addDeviceToRoom(_roomId, device.id()),
                          utf8Text("電話機の追加に失敗: ")));
    // The success message appears only when _changeDevice answered true.
    if (added && *added)
        _message(device.displayName() + utf8Text(" を追加しました"));
}

QCoro::Task<> ChatRoomParticipantsScreen::_removeDevice(RoomDevice device)
{
    if (_busyDevices.contains(device.id()))
        co_return;
    const std::optional<QVariant> answer =
            co_await guardedStep(this, AppDialog::ask(this, detachDialog(device)));
    // Anything but an explicit true answer, including a closed dialog, leaves the device attached.
    if (!answer || *answer != QVariant(true))
        co_return;
    co_await _changeDevice(device.id(), ChatApiService::removeDeviceFromRoom(_roomId, device.id()),
                           utf8Text("電話機の削除に失敗: "));
}

QCoro::Task<> ChatRoomParticipantsScreen::_addOrgMember(OrganizationMember member)
{
    if (_addingMembers.contains(member.id()))
        co_return;
    // Added before the request, so a second tap on the same member is ignored while the first is
    // on its way.
    _addingMembers.insert(member.id());
    _rebuild();
    const std::optional<TaskOutcome<void>> outcome = co_await guardedStep(
            this, outcomeOf(ChatApiService::addUserToRoom(_roomId, member.id())));
    if (!outcome)
        co_return;
    if (outcome->failure) {
        _addingMembers.remove(member.id());
        _rebuild();
        _message(changeFailureText(utf8Text("追加失敗: "), memberChangeName(), outcome->failure));
        if (!provesHubRefusal(outcome->failure))
            co_await _readBackMembers();
        co_return;
    }
    _changed = true;
    const bool reloaded = co_await guardedStep(this, _loadRoomUsers());
    if (!reloaded)
        co_return;
    // The member stays in the adding set until the reload has shown them as a member, so their
    // entry stays busy in between.
    _addingMembers.remove(member.id());
    _rebuild();
    _message(ShownText::line(member.name()) + utf8Text(" を追加しました"));
}

QCoro::Task<> ChatRoomParticipantsScreen::_inviteByIdentifier()
{
    if (_inviting)
        co_return;
    // Trimmed, so blanks alone count as empty and never reach the hub.
    const QString identifier = _inviteInput->text().trimmed();
    if (identifier.isEmpty()) {
        _message(utf8Text("メールアドレスか電話番号を入力してください"));
        co_return;
    }
    _inviting = true;
    _showInviting();
    const std::optional<TaskOutcome<void>> outcome = co_await guardedStep(
            this, outcomeOf(ChatApiService::inviteByEmailOrPhone(_roomId, identifier)));
    if (!outcome)
        co_return;
    // Cleared only when guardedStep returned a value, together with the invite controls' busy
    // state.
    _inviting = false;
    _showInviting();
    if (outcome->failure) {
        // No list of invitations to read back: the identifier stays, for the user to decide.
        _message(changeFailureText(utf8Text("招待失敗: "), utf8Text("招待"), outcome->failure));
        co_return;
    }
    // The input is cleared only after a successful invitation.
    _inviteInput->clear();
    _message(utf8Text("招待を送信しました"));
}

/*
 * Keeps one shared optional snapshot of the room call for the UI to observe, plus a hang-up hook
 * that the phone screen installs; hangUpRoom fires the hook only for the room that asked for the
 * call.
 */
#include "sip/room_call_ui_state.h"

std::function<void()> RoomCallUiState::onHangUp;

OptionalNotifier<RoomCallSnapshot> &RoomCallUiState::notifier()
{
    // Allocated once and never deleted, so it is never destroyed during static destruction.
    static auto *instance = new OptionalNotifier<RoomCallSnapshot>;
    return *instance;
}

void RoomCallUiState::update(const QString &roomName, bool connected, int seconds,
                             std::optional<qint64> roomId)
{
    notifier().set(RoomCallSnapshot{roomName, seconds, connected, roomId});
}

void RoomCallUiState::clear()
{
    notifier().reset();
}

void RoomCallUiState::hangUp()
{
    // A copy: the action itself clears the hook before it asks the engine to hang up.
    const std::function<void()> action = onHangUp;
    if (action)
        action();
}

bool RoomCallUiState::hangUpRoom(qint64 roomId)
{
    const std::optional<RoomCallSnapshot> &snapshot = notifier().value();
    if (!snapshot || snapshot->roomId != roomId || !onHangUp)
        return false;
    hangUp();
    return true;
}

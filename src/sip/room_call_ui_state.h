#pragma once

#include "utils/optional_notifier.h"

#include <QString>

#include <functional>
#include <optional>

// A conference room call that the phone screen is placing or has up.
struct RoomCallSnapshot
{
    QString roomName; // may be empty
    int seconds = 0;  // elapsed seconds of the connected call
    bool connected = false;
    // The chat room whose conversation asked for the call; empty when the user dialled it.
    std::optional<qint64> roomId;
};

// The app-wide view of a conference room call, written only by the phone screen and read by the
// room-call banner and the conversation screen. It never talks to the engine.
class RoomCallUiState
{
public:
    static OptionalNotifier<RoomCallSnapshot> &notifier();

    // A new snapshot each time, so every update notifies.
    static void update(const QString &roomName, bool connected, int seconds,
                       std::optional<qint64> roomId = std::nullopt);
    // Drops the snapshot; the hang-up action stays as it is.
    static void clear();

    // Ends the conference room call that the phone screen placed; empty while there is none.
    static std::function<void()> onHangUp;
    // Calls onHangUp when it is set.
    static void hangUp();
    // Calls onHangUp only while the snapshot is of the call that room `roomId` asked for: a call
    // of another room, or one the user placed otherwise, stays up. True when it called.
    static bool hangUpRoom(qint64 roomId);
};

#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

// A request to place a call, as any screen posts it for the phone screen.
struct OutgoingCallTarget
{
    QString number;
    QString name;
    std::optional<QString> displayDestination;
    std::optional<QString> hubHost;
    bool isRoomCall = false;
    bool isConferenceCall = false;
    bool isParkPickup = false;
    // The chat room that asked for the call, when a conversation did.
    std::optional<qint64> roomId;
};

#pragma once

#include "chat/models/chat_room.h"
#include "sip/sip_event.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

// The plain rules of the phone screen: what its labels say and how a number is edited, kept
// apart from the widgets so that they can be checked directly.

// A dialled number as the log shows it: "…" and its last three characters, or the whole of a
// number of three characters or fewer.
QString maskedNumber(const QString &number);

// A room's direct-dial string "*8" + room id + "#" + number: routed by the PBX, so nothing
// may be put in front of it.
bool isRoomDirectDial(const QString &number);

// The text that editing the number starts from: the display destination when it is not empty,
// otherwise the dial number.
QString dialEditingBase(const QString &dialNumber, const QString &displayDestination);

// Only the characters a number can hold: 0-9, "*", "#" and "+".
QString dialableCharacters(const QString &text);
bool isDialableKey(const QString &text);

// A ten- or eleven-digit number starting with 0, as an outside call from a room needs.
bool isDomesticNumber(const QString &number);

// The room calls leave from after the list was loaded: `current` while the list still holds it,
// else the first room; none for an empty list.
std::optional<ChatRoom> resolveDefaultFromRoom(const QList<ChatRoom> &rooms,
                                               const std::optional<ChatRoom> &current);

// Minutes (at least two digits) ":" seconds (two digits); hours are not split off.
QString formatActiveCallDuration(int seconds);

// The status line of the call card.
QString activeCallLabel(const std::function<QString(int)> &format, bool answering, bool onHold,
                        int seconds, CallState state);

// The name on the call card: the caller's display name, else a room call's room name, else the
// dialled number.
QString activeCallPeerName(const QString &sipFrom, const QString &dialNumber, bool isRoomCall,
                           const QString &roomName);

#pragma once

#include "chat/models/chat_room.h"
#include "chat/models/dm_room.h"
#include "variant/app_variant.h"

#include <QColor>
#include <QString>

// What one row of the room or DM list shows, prepared from its record so that painting reads
// only this.
struct RoomListRow
{
    struct Avatar
    {
        qreal radius = 0;
        QColor background;
        QColor foreground;
        QString initial;
        QString imageUrl; // empty: no picture
        // Whether the initial shows while the picture loads or when it fails; otherwise the
        // disc stays plain.
        bool initialBehindImage = true;

        bool operator==(const Avatar &other) const = default;
    };

    qint64 id = 0;
    Avatar avatar;
    bool groupIcon = false;
    bool phoneIcon = false;
    bool lockIcon = false;
    // One line each, from at most the head that a line can show (ShownText::lineBudget).
    QString title;
    QString subtitle;
    QString badge; // empty: no badge
    bool chevron = false;

    bool operator==(const RoomListRow &other) const = default;

    // A room of the rooms tab: its palette disc with the upper-cased initial ("R" without a
    // name) and its icon, the group and phone marks, its newest message ("メッセージなし"
    // without one), its unread badge and a chevron.
    static RoomListRow forRoom(const ChatRoom &room, AppVariant::Value variant);
    // A DM: the peer's picture or initial on a light disc, a lock before the name and the newest
    // message ("揮発・24時間で自動削除されます" without one).
    static RoomListRow forDm(const DmRoom &dm);
};

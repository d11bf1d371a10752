/*
 * Builds the display rows for the two kinds of list, so that painting reads only prepared values.
 * Room rows use a palette colour taken from the id, with white text. DM rows use a faint navy disc
 * instead.
 */
#include "chat/screens/room_list_row.h"

#include "chat/room_avatar_url.h"
#include "chat/screens/chat_room_list_screen.h"
#include "chat/widgets/avatar_palette.h"
#include "chat/widgets/user_avatar.h"
#include "theme/app_theme.h"
#include "utils/shown_text.h"
#include "widgets/unread_badge.h"

RoomListRow RoomListRow::forRoom(const ChatRoom &room, AppVariant::Value variant)
{
    RoomListRow row;
    row.id = room.id();
    row.avatar.radius = 28;
    // The colour comes from the id rather than the name, so renaming a room keeps its colour.
    row.avatar.background = AvatarPalette::colorFor(room.id());
    row.avatar.foreground = Qt::white;
    row.avatar.initial = avatarInitial(room.name(), QStringLiteral("R")).toUpper();
    // Without an icon URL the field is empty, which the delegate reads as no picture.
    row.avatar.imageUrl = roomListIconUrl(room).value_or(QString());
    row.groupIcon = room.isGroupRoom();
    row.phoneIcon = roomShowsPhoneBadge(room.hasPhoneNumber(), variant);
    row.title = ShownText::cut(room.name(), ShownText::lineBudget);
    // A newest message with an empty text (a file alone) is still a message.
    row.subtitle = ShownText::cut(room.lastMessage().value_or(QStringLiteral("メッセージなし")),
                                  ShownText::lineBudget);
    row.badge = unreadBadgeText(room.unreadCount());
    row.chevron = true;
    return row;
}

RoomListRow RoomListRow::forDm(const DmRoom &dm)
{
    RoomListRow row;
    row.id = dm.id();
    row.avatar.radius = 24;
    QColor tint = appTheme().navy;
    // This gives a 12%-opaque navy disc, with the initial in full navy on it.
    tint.setAlphaF(0.12);
    row.avatar.background = tint;
    row.avatar.foreground = appTheme().navy;
    row.avatar.imageUrl = dm.avatarUrl().value_or(QString());
    // With a picture the initial is left empty. Together with initialBehindImage being false, the
    // disc stays plain while the picture loads or when it fails.
    row.avatar.initial = row.avatar.imageUrl.isEmpty()
            ? avatarInitial(dm.name(), QStringLiteral("?"))
            : QString();
    row.avatar.initialBehindImage = false;
    row.lockIcon = true;
    row.title = ShownText::cut(dm.name(), ShownText::lineBudget);
    row.subtitle = ShownText::cut(dm.lastMessage().value_or(QString()), ShownText::lineBudget);
    // The notice is checked after the cut, so an empty message text gets it too, and not only a
    // missing message. Room rows keep an empty text.
    if (row.subtitle.isEmpty())
        row.subtitle = QStringLiteral("揮発・24時間で自動削除されます");
    return row;
}

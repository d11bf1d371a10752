/*
 * Builds the room list's icon URL, versioned by the room's update time.
 */
#include "chat/room_avatar_url.h"

#include <QUrl>

std::optional<QString> roomListIconUrl(const ChatRoom &room)
{
    const QString iconUrl = room.iconUrl().value_or(QString());
    if (iconUrl.isEmpty())
        return std::nullopt;
    // Percent-encoding keeps characters such as ":" or "+" of the time intact in the query.
    return iconUrl + QStringLiteral("?v=")
            + QString::fromLatin1(QUrl::toPercentEncoding(room.updatedAt()));
}

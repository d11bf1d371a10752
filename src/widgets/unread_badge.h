#pragma once

#include <QString>

// The text of an unread badge: none below 1, the count up to 99, "99+" from 100 on.
inline QString unreadBadgeText(int count)
{
    if (count < 1)
        return QString();
    return count > 99 ? QStringLiteral("99+") : QString::number(count);
}

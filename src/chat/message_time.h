#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// The time a message row shows, in local time: "HH:mm" on the day it was sent, "M/d HH:mm"
// later that year, "yyyy/M/d HH:mm" before (month and day without leading zeros). A stamp with
// a zone designator is converted; one without is local time already. None for a missing, empty
// or unreadable stamp.
std::optional<QString> formatMessageTime(const std::optional<QString> &createdAt,
                                         const QDateTime &now = QDateTime::currentDateTime());

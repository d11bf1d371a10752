#pragma once

#include <QString>

#include <optional>

// A talk time as "m:ss" below an hour ("0:05", "12:34") and "h:mm:ss" from an hour on
// ("1:02:03"); none for no time, 0 or less.
std::optional<QString> formatCallDuration(std::optional<int> seconds);

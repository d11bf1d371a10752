#pragma once

#include <QString>

#include <qcorotask.h>

#include <optional>

// The longest debug log a feedback report or reply carries, in UTF-16 code units.
inline constexpr qsizetype maxAttachedLogLength = 90'000;

// The whole debug log as it may leave the device: masked by maskSecrets, then cut to its last
// maxAttachedLogLength units. None when the log is empty.
QCoro::Task<std::optional<QString>> collectMaskedDebugLog();

// The masking and the cut of collectMaskedDebugLog on a given text.
std::optional<QString> maskedLogTail(const QString &log);

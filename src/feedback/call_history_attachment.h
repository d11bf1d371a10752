#pragma once

#include "sip/call_history_entry.h"

#include <QList>
#include <QString>

#include <optional>

// The newest call of the history (newest first) as the block a feedback report attaches:
// direction, number, time in UTC and talk time. None for an empty history.
std::optional<QString> formatLatestCallHistoryForFeedback(const QList<CallHistoryEntry> &entries);

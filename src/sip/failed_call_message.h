#pragma once

#include "sip/call_history_entry.h"

#include <QString>

#include <optional>

// The banner text for a call that failed with the engine's reason: none for an empty reason,
// the humanized reason for a call whose media was lost (either direction), "不在着信" for an
// incoming call, else "発信に失敗しました: " with the humanized reason.
std::optional<QString> failedCallMessage(CallDirection direction, const QString &reason);

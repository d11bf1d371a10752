#pragma once

#include <QString>

#include <qcorotask.h>

#include <optional>

// Runs `step` and gives the user text of its failure (userFacingError, without context or
// fallback), or none when it succeeded: a screen action that shows a prefix and the failure
// reads as one await.
QCoro::Task<std::optional<QString>> failureTextOf(QCoro::Task<> step);

#pragma once

#include <qcorotask.h>

// Starts a task that nobody awaits. Whatever escapes it is logged as "Uncaught zone error"
// instead of reaching Qt.
void runUnawaited(QCoro::Task<> task);

// Logs a failure that escaped every other handler as "Uncaught zone error".
void logUncaughtZoneError(const std::exception_ptr &error);

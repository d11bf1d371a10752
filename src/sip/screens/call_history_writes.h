#pragma once

#include "sip/call_history_entry.h"

#include <QList>

#include <qcorotask.h>

class QWidget;

// Starts a write of the call history that nobody waits for (a call recorded, its talk time
// added). A failure is logged and shown on `screen` while it is still there, so that a call
// that could not be stored does not go unnoticed: during an incoming call only once its overlay
// has gone, after the banner shown then.
void writeCallHistory(QWidget *screen, QCoro::Task<QList<CallHistoryEntry>> write);

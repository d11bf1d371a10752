#pragma once

#include "sip/push/incoming_call_payload.h"

#include <QString>
#include <QUuid>

#include <qcorotask.h>

#include <optional>

// The bridge to the operating system's incoming-call UI. The desktop has none: the service
// reports itself unsupported, its active flag is never set, and only the push message contract
// is kept so that a cancel message is answered sensibly. Log lines start with "[CallKit] ".
class CallKitService
{
public:
    static bool isSupported() { return false; }
    // A call is shown in the system call UI; never true on the desktop.
    static bool isActive();
    static bool isAnswered();
    static std::optional<QUuid> currentUuid();

    // Logs that the call UI is unsupported and does nothing else.
    static void showIncomingFromBackground(const std::optional<IncomingCallPayload> &payload);
    // Folds the call-UI entry of the call (its name-based UUID, or the current call's for an
    // empty id) unless the call was answered.
    static QCoro::Task<> cancelIncoming(QString callId);

    // The name-based UUID (version 5, URL namespace) of a call id.
    static QUuid uuidForCallId(const QString &callId);
};

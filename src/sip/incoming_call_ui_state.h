#pragma once

#include "utils/optional_notifier.h"

#include <QString>

#include <qcorotask.h>

#include <functional>

// The incoming call that rings now.
struct IncomingCallSnapshot
{
    QString from; // the raw SIP From value as the engine reported it
};

// The app-wide view of a ringing incoming call with its answer and decline actions, written only
// by the phone screen and followed by the incoming-call overlay. Only one call is presented at a
// time: a second `show` replaces the first.
class IncomingCallUiState
{
public:
    using Action = std::function<QCoro::Task<>()>;

    static OptionalNotifier<IncomingCallSnapshot> &notifier();

    // Stores both actions first, then publishes a new snapshot (so every show notifies).
    static void show(const QString &from, Action onAnswer, Action onDecline);
    // Drops the snapshot, then both actions.
    static void clear();

    // Start the stored action, when one is stored at the moment of the call; a failure is
    // logged. Each returns whether an action ran.
    static bool answer();
    static bool decline();

private:
    static Action &_onAnswer();
    static Action &_onDecline();
};

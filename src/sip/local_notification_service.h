#pragma once

#include <QString>

#include <qcorotask.h>

// The operating system's notification of a ringing call, through the desktop's notification
// service over D-Bus. The application's incoming-call notification always has the id 1001, so
// at most one is shown; the service's own id for it is kept while it is shown and each new show
// replaces it. Clicking it raises the application's window. Missed calls are notified apart.
//
// Nothing here throws: every failure is printed to the debug console and the call goes on
// without a notification. Without a session bus the client stays uninitialised (and is tried
// again at the next call); without a notification service, showing fails and is printed.
class LocalNotificationService
{
public:
    static constexpr int incomingCallId = 1001;

    // Connects to the session bus and listens for clicks, once.
    static QCoro::Task<> init();
    // Desktops grant notifications without asking: true when a notification service answers.
    static QCoro::Task<bool> requestPermission();
    // Shows notification 1001 with the title "着信" and the caller's name as its body (escaped
    // for servers that read markup), replacing the one shown.
    static QCoro::Task<> showIncomingCall(QString from);
    // Shows a notification of its own with the title "不在着信" and the caller's name as its
    // body, for a caller who was refused or went unanswered; it stays until the user or the
    // desktop closes it, and clicking it raises the window as well.
    static QCoro::Task<> showMissedCall(QString from);
    // Removes notification 1001, also the one a show still in progress is putting up.
    static QCoro::Task<> cancelIncomingCall();
    // Brings the application's window to the front.
    static QCoro::Task<> handleNotificationTap();

    static bool isInitialized();
    // Forgets the client and every id (tests start each case afresh).
    static void resetForTest();
};

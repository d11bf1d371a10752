#pragma once

#include "app/app_lifecycle.h"
#include "app/app_shell.h"
#include "sip/screens/incoming_call_overlay.h"
#include "sip/screens/room_call_banner.h"
#include "widgets/overlay_host.h"

#include <chrono>

// The root of the user interface: the shell as the first page of the root navigator, with the
// room-call banner and, above it, the incoming-call overlay stacked over every page and dialog.
class MyApp : public OverlayHost
{
    Q_OBJECT

public:
    // The shell polls the chat unread total at `unreadPollInterval`.
    explicit MyApp(
            QWidget *parent = nullptr,
            std::chrono::milliseconds unreadPollInterval = AppShell::defaultUnreadPollInterval);
    ~MyApp() override;

    AppShell *shell() const { return _shell; }
    ::RoomCallBanner *roomCallBannerLayer() const { return _roomCallBanner; }
    IncomingCallOverlay *incomingCallLayer() const { return _incomingCall; }

    // What a tap on the room-call banner does: back to the first page of the root navigator.
    static void returnToFirstPage();

    const AppLifecycle &lifecycle() const { return _lifecycle; }

Q_SIGNALS:
    // The application became active again after a pause (the window hidden or minimised); a
    // focus change between windows is no resume.
    void resumed();

private:
    AppShell *_shell;
    ::RoomCallBanner *_roomCallBanner;
    IncomingCallOverlay *_incomingCall;
    AppLifecycle _lifecycle;
};

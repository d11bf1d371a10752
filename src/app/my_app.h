#pragma once

#include "app/app_shell.h"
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
    QWidget *roomCallBannerLayer() const { return _roomCallBanner; }
    QWidget *incomingCallLayer() const { return _incomingCall; }

    // What a tap on the room-call banner does: back to the first page of the root navigator.
    static void returnToFirstPage();

Q_SIGNALS:
    // The application became active again after being inactive, hidden or suspended.
    void resumed();

private:
    void _onApplicationStateChanged(Qt::ApplicationState state);

    AppShell *_shell;
    QWidget *_roomCallBanner;
    QWidget *_incomingCall;
    Qt::ApplicationState _lastState;
};

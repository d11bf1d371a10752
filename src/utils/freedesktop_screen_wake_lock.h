#pragma once

#include "utils/screen_wake_lock.h"

#include <QDBusConnection>
#include <QString>

#include <memory>
#include <optional>

// The screen wake lock through the freedesktop screen-saver service
// (org.freedesktop.ScreenSaver): Inhibit while enabled, UnInhibit with its cookie on disable.
// A disable that comes while the Inhibit is still on its way releases the cookie as soon as it
// arrives, so no inhibition outlives its owner.
class FreedesktopScreenWakeLock : public ScreenWakeLock
{
public:
    static constexpr const char *service = "org.freedesktop.ScreenSaver";
    static constexpr const char *path = "/org/freedesktop/ScreenSaver";
    static constexpr const char *interface = "org.freedesktop.ScreenSaver";

    explicit FreedesktopScreenWakeLock(QDBusConnection connection);

    QCoro::Task<> enable() override;
    QCoro::Task<> disable() override;

private:
    struct State
    {
        bool wanted = false;
        bool inhibiting = false;
        std::optional<uint> cookie;
    };

    static QCoro::Task<> _release(QDBusConnection connection, uint cookie);

    QDBusConnection _connection;
    std::shared_ptr<State> _state = std::make_shared<State>();
};

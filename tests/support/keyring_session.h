#pragma once

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QString>

#include <csignal>
#include <sys/types.h>

// The private session bus with an unlocked keyring that tests/support/with_keyring.sh runs a
// test in.
namespace KeyringSession {

inline const QString secretService = QStringLiteral("org.freedesktop.secrets");

inline constexpr const char *notServing =
        "no unlocked keyring on the session bus: run this test through "
        "tests/support/with_keyring.sh (needs dbus and gnome-keyring)";

// Whether the keyring serves the Secret Service on the session bus.
inline bool isServing()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.isConnected() && bus.interface()->isServiceRegistered(secretService).value();
}

// Stops the keyring daemon for as long as it lives: the key store stays silent meanwhile.
class Pause
{
public:
    Pause()
        : _daemon(
                pid_t(QDBusConnection::sessionBus().interface()->servicePid(secretService).value()))
    {
        _paused = _daemon > 0 && ::kill(_daemon, SIGSTOP) == 0;
    }
    ~Pause()
    {
        if (_paused)
            ::kill(_daemon, SIGCONT);
    }
    Pause(const Pause &) = delete;
    Pause &operator=(const Pause &) = delete;

    bool isPaused() const { return _paused; }

private:
    pid_t _daemon = 0;
    bool _paused = false;
};

} // namespace KeyringSession

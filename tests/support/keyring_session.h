#pragma once

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTest>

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

// The keyring daemon restarted (an update, a crash): a new one, unlocked with the session's
// password over the same keyring, replaces the one serving. What the old one held is there;
// whoever had a session with the old one has none with the new one. True once the new one
// serves the Secret Service. (A daemon that is only stopped does not stay away: the session
// bus starts a locked one at the next call, as a desktop's does.)
inline bool restartDaemon(QString *problem)
{
    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    const uint old = bus->servicePid(secretService).value();
    QFile password(qEnvironmentVariable("TAMSEL_TEST_KEYRING_PASSWORD_FILE"));
    if (!password.exists()) {
        *problem = QStringLiteral("no keyring password: run this test through "
                                  "tests/support/with_keyring.sh");
        return false;
    }
    // Detached, so that it serves beyond this call; with_keyring.sh ends whichever daemon
    // serves when the session ends.
    QProcess daemon;
    daemon.setProgram(QStringLiteral("gnome-keyring-daemon"));
    daemon.setArguments({QStringLiteral("--replace"), QStringLiteral("--foreground"),
                         QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
    daemon.setStandardInputFile(password.fileName());
    daemon.setStandardOutputFile(QProcess::nullDevice());
    daemon.setStandardErrorFile(QProcess::nullDevice());
    if (!daemon.startDetached()) {
        *problem = QStringLiteral("gnome-keyring-daemon did not start");
        return false;
    }
    const bool replaced = QTest::qWaitFor(
            [&] {
                const uint now = bus->servicePid(secretService).value();
                return now != 0 && now != old;
            },
            10000);
    if (!replaced)
        *problem = QStringLiteral("no new keyring daemon serves the Secret Service");
    return replaced;
}

} // namespace KeyringSession

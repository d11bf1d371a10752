#pragma once

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QString>

// The desktop's screen-saver service (org.freedesktop.ScreenSaver) for tests, on a connection of
// its own to the session bus, which must be a private one (tests/support/with_session_bus.sh):
// it hands out cookies for Inhibit and records which are still held.
class FakeScreenSaverService : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")

public:
    explicit FakeScreenSaverService(QObject *parent = nullptr);
    ~FakeScreenSaverService() override;

    // Takes the service name on the private bus; false, with problem() saying why, when no
    // private session bus is there or the name is taken.
    bool start();
    QString problem() const { return _problem; }

    // The cookies handed out and not released yet.
    const QList<uint> &held() const { return _held; }
    int inhibitCount() const { return _inhibits; }
    int uninhibitCount() const { return _uninhibits; }

public Q_SLOTS:
    // The service's interface (called over D-Bus only).
    uint Inhibit(const QString &applicationName, const QString &reason);
    void UnInhibit(uint cookie);

Q_SIGNALS:
    void changed();

private:
    QDBusConnection _connection;
    QList<uint> _held;
    uint _nextCookie = 7001;
    int _inhibits = 0;
    int _uninhibits = 0;
    QString _problem;
};

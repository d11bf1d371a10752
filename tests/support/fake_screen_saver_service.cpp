/*
 * Serves the screen-saver Inhibit interface on its own bus connection. Each Inhibit is counted and
 * hands out the next cookie from 7001, which stays held. Each UnInhibit is counted and drops its
 * cookie, and both emit changed.
 */
#include "support/fake_screen_saver_service.h"

#include "support/private_bus_service.h"

#include <QDBusError>

namespace {
const QString serviceName = QStringLiteral("org.freedesktop.ScreenSaver");
const QString objectPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString connectionName = QStringLiteral("fake-screen-saver-service");
} // namespace

FakeScreenSaverService::FakeScreenSaverService(QObject *parent)
    : QObject(parent),
      _connection(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName))
{ }

FakeScreenSaverService::~FakeScreenSaverService()
{
    leavePrivateBus(_connection, objectPath, serviceName, connectionName);
}

bool FakeScreenSaverService::start()
{
    _problem = servePrivateBusObject(_connection, objectPath, this, serviceName);
    return _problem.isEmpty();
}

uint FakeScreenSaverService::Inhibit(const QString &, const QString &)
{
    ++_inhibits;
    const uint cookie = _nextCookie++;
    _held.append(cookie);
    Q_EMIT changed();
    return cookie;
}

void FakeScreenSaverService::UnInhibit(uint cookie)
{
    ++_uninhibits;
    // A cookie never handed out, or already released, is still counted but removes nothing.
    _held.removeAll(cookie);
    Q_EMIT changed();
}

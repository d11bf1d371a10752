#include "support/fake_screen_saver_service.h"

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
    if (_connection.isConnected()) {
        _connection.unregisterObject(objectPath);
        _connection.unregisterService(serviceName);
    }
    QDBusConnection::disconnectFromBus(connectionName);
}

bool FakeScreenSaverService::start()
{
    if (qEnvironmentVariable("TAMSEL_PRIVATE_SESSION_BUS") != QLatin1String("1")) {
        _problem = QStringLiteral("not inside a private session bus: run the test through "
                                  "tests/support/with_session_bus.sh");
        return false;
    }
    if (!_connection.isConnected()) {
        _problem = QStringLiteral("no session bus: ") + _connection.lastError().message();
        return false;
    }
    if (!_connection.registerObject(objectPath, this, QDBusConnection::ExportAllSlots)) {
        _problem = QStringLiteral("cannot register the screen-saver object");
        return false;
    }
    if (!_connection.registerService(serviceName)) {
        _problem = QStringLiteral("cannot take the name ") + serviceName + QStringLiteral(": ")
                + _connection.lastError().message();
        return false;
    }
    return true;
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
    _held.removeAll(cookie);
    Q_EMIT changed();
}

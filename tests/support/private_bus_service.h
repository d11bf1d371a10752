#pragma once

#include <QDBusConnection>
#include <QDBusError>
#include <QObject>
#include <QString>

// Serves `object` at `path` under the name `service` on `connection`, which must be a
// connection to a private session bus (tests/support/with_session_bus.sh), so that a test's
// stand-in for a desktop service never meets the user's own desktop. The empty text on
// success, otherwise what went wrong.
inline QString servePrivateBusObject(QDBusConnection &connection, const QString &path,
                                     QObject *object, const QString &service)
{
    if (qEnvironmentVariable("TAMSEL_PRIVATE_SESSION_BUS") != QLatin1String("1"))
        return QStringLiteral("not inside a private session bus: run the test through "
                              "tests/support/with_session_bus.sh");
    if (!connection.isConnected())
        return QStringLiteral("no session bus: ") + connection.lastError().message();
    if (!connection.registerObject(path, object, QDBusConnection::ExportAllSlots))
        return QStringLiteral("cannot register the object ") + path;
    if (!connection.registerService(service))
        return QStringLiteral("cannot take the name ") + service + QStringLiteral(": ")
                + connection.lastError().message();
    return QString();
}

// Gives the name and the object up and closes the connection named `connectionName`.
inline void leavePrivateBus(QDBusConnection &connection, const QString &path,
                            const QString &service, const QString &connectionName)
{
    if (connection.isConnected()) {
        connection.unregisterObject(path);
        connection.unregisterService(service);
    }
    QDBusConnection::disconnectFromBus(connectionName);
}

/*
 * Wraps the notification service's D-Bus methods. Each call is sent asynchronously by its bus
 * name, with the arguments in the order the bus method takes them, and the pending reply goes back
 * for the caller to await.
 */
#include "sip/freedesktop_notifications.h"

// Binds to the service's fixed name, object path and interface on the given connection.
FreedesktopNotifications::FreedesktopNotifications(const QDBusConnection &connection,
                                                   QObject *parent)
    : QDBusAbstractInterface(QString::fromLatin1(service), QString::fromLatin1(path), interface,
                             connection, parent)
{ }

QDBusPendingReply<uint>
FreedesktopNotifications::notify(const QString &appName, uint replacesId, const QString &appIcon,
                                 const QString &summary, const QString &body,
                                 const QStringList &actions, const QVariantMap &hints,
                                 int expireTimeoutMs)
{
    return asyncCall(QStringLiteral("Notify"), appName, replacesId, appIcon, summary, body, actions,
                     hints, expireTimeoutMs);
}

QDBusPendingReply<> FreedesktopNotifications::closeNotification(uint id)
{
    return asyncCall(QStringLiteral("CloseNotification"), id);
}

QDBusPendingReply<QStringList> FreedesktopNotifications::getCapabilities()
{
    return asyncCall(QStringLiteral("GetCapabilities"));
}

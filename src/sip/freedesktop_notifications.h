#pragma once

#include <QDBusAbstractInterface>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

// The desktop's notification service (org.freedesktop.Notifications) on a D-Bus connection.
// Its signals are delivered as Qt signals once something connects to them.
class FreedesktopNotifications : public QDBusAbstractInterface
{
    Q_OBJECT

public:
    static constexpr const char *service = "org.freedesktop.Notifications";
    static constexpr const char *path = "/org/freedesktop/Notifications";
    static constexpr const char *interface = "org.freedesktop.Notifications";

    explicit FreedesktopNotifications(const QDBusConnection &connection, QObject *parent = nullptr);

    // The server's id of the notification; replacesId 0 asks for a new one.
    QDBusPendingReply<uint> notify(const QString &appName, uint replacesId, const QString &appIcon,
                                   const QString &summary, const QString &body,
                                   const QStringList &actions, const QVariantMap &hints,
                                   int expireTimeoutMs);
    QDBusPendingReply<> closeNotification(uint id);
    QDBusPendingReply<QStringList> getCapabilities();

Q_SIGNALS:
    // Named as on the bus, so that QtDBus relays them.
    void ActionInvoked(uint id, const QString &actionKey);
    void NotificationClosed(uint id, uint reason);
};

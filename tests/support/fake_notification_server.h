#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// A desktop notification service (org.freedesktop.Notifications) for tests, on a connection of
// its own to the session bus, which must be a private one (tests/support/with_session_bus.sh):
// it records every Notify and CloseNotification, answers ids of its own, can hold a Notify's
// answer until the test releases it, and emits the click of a notification's action.
class FakeNotificationServer : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Notification
    {
        QString appName;
        uint replacesId = 0;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int expireTimeout = 0;
        uint id = 0; // the id it was answered with
    };

    explicit FakeNotificationServer(QStringList capabilities = {"body", "body-markup", "actions"},
                                    QObject *parent = nullptr);
    ~FakeNotificationServer() override;

    // Takes the service name on the private bus; false, with problem() saying why, when no
    // private session bus is there or the name is taken.
    bool start();
    QString problem() const { return _problem; }

    const QList<Notification> &notified() const { return _notified; }
    const QList<uint> &closed() const { return _closed; }
    // While holding, Notify is answered only by releaseNotify().
    void setHoldingNotify(bool holding) { _holding = holding; }
    int heldCount() const { return int(_held.size()); }
    void releaseNotify();
    // What the service sends when the user clicks a notification's action.
    void invokeAction(uint id, const QString &actionKey);

public Q_SLOTS:
    // The service's interface (called over D-Bus only).
    uint Notify(const QString &appName, uint replacesId, const QString &appIcon,
                const QString &summary, const QString &body, const QStringList &actions,
                const QVariantMap &hints, int expireTimeout);
    void CloseNotification(uint id);
    QStringList GetCapabilities();
    QString GetServerInformation(QString &vendor, QString &version, QString &specVersion);

Q_SIGNALS:
    void notifySeen();
    void closeSeen();

private:
    QDBusConnection _connection;
    QStringList _capabilities;
    QList<Notification> _notified;
    QList<uint> _closed;
    QList<QDBusMessage> _held;
    QList<uint> _heldIds;
    uint _nextId = 40;
    bool _holding = false;
    QString _problem;
};

/*
 * Serves the desktop notification interface on a session-bus connection of its own. Each Notify
 * and CloseNotification is appended to the records and announced by a signal. A Notify can also be
 * kept unanswered until releaseNotify sends its reply.
 */
#include "support/fake_notification_server.h"

#include "support/private_bus_service.h"

#include <QDBusConnectionInterface>

namespace {
const QString serviceName = QStringLiteral("org.freedesktop.Notifications");
const QString objectPath = QStringLiteral("/org/freedesktop/Notifications");
const QString connectionName = QStringLiteral("fake-notification-server");
} // namespace

// A named connection is separate from the process's default session connection, so this service
// and the app under test are distinct peers on the bus.
FakeNotificationServer::FakeNotificationServer(QStringList capabilities, QObject *parent)
    : QObject(parent),
      _connection(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName)),
      _capabilities(std::move(capabilities))
{ }

FakeNotificationServer::~FakeNotificationServer()
{
    leavePrivateBus(_connection, objectPath, serviceName, connectionName);
}

bool FakeNotificationServer::start()
{
    _problem = servePrivateBusObject(_connection, objectPath, this, serviceName);
    return _problem.isEmpty();
}

uint FakeNotificationServer::Notify(const QString &appName, uint replacesId, const QString &,
                                    const QString &summary, const QString &body,
                                    const QStringList &actions, const QVariantMap &hints,
                                    int expireTimeout)
{
    // A nonzero replacesId is answered with that same id and does not advance the counter;
    // otherwise ids count up from 40, e.g. 40, 41, 42.
    const uint id = replacesId != 0 ? replacesId : _nextId++;
    _notified.append({appName, replacesId, summary, body, actions, hints, expireTimeout, id});
    if (_holding) {
        // The returned id is then not sent as the reply; the kept message and its id sit at the
        // same index of the two lists, so releaseNotify can answer later.
        setDelayedReply(true);
        _held.append(message());
        _heldIds.append(id);
    }
    Q_EMIT notifySeen();
    return id;
}

void FakeNotificationServer::releaseNotify()
{
    // Answers in the order the Notify calls came, each with the id it was recorded with.
    for (qsizetype i = 0; i < _held.size(); ++i)
        _connection.send(_held.at(i).createReply(QVariant::fromValue(_heldIds.at(i))));
    _held.clear();
    _heldIds.clear();
}

void FakeNotificationServer::CloseNotification(uint id)
{
    _closed.append(id);
    Q_EMIT closeSeen();
}

QStringList FakeNotificationServer::GetCapabilities()
{
    return _capabilities;
}

QString FakeNotificationServer::GetServerInformation(QString &vendor, QString &version,
                                                     QString &specVersion)
{
    vendor = QStringLiteral("Tamsel tests");
    version = QStringLiteral("1");
    specVersion = QStringLiteral("1.2");
    return QStringLiteral("fake-notification-server");
}

void FakeNotificationServer::invokeAction(uint id, const QString &actionKey)
{
    QDBusMessage signal =
            QDBusMessage::createSignal(objectPath, serviceName, QStringLiteral("ActionInvoked"));
    signal << id << actionKey;
    _connection.send(signal);
}

#include "sip/local_notification_service.h"

#include "sip/freedesktop_notifications.h"
#include "sip/sip_from_value.h"
#include "utils/app_window.h"
#include "utils/error_text.h"
#include "utils/unawaited.h"
#include "variant/app_variant.h"

#include <QDBusConnection>
#include <QDebug>
#include <QSet>

#include <qcorodbuspendingreply.h>

#include <memory>
#include <optional>
#include <stdexcept>

namespace {

struct NotificationState
{
    std::unique_ptr<FreedesktopNotifications> client;
    bool initialized = false;
    // The service's id of notification 1001 while it is shown.
    std::optional<uint> shownId;
    // The service's ids of the missed-call notifications still shown.
    QSet<uint> missedIds;
    // Rises with every show and cancel, so that a show that finishes late knows it was
    // overtaken.
    quint64 generation = 0;
    // Whether the service reads markup in the body; unknown until it said.
    std::optional<bool> bodyMarkup;
};

NotificationState &state()
{
    static NotificationState held;
    return held;
}

void printToConsole(const QString &message)
{
    qDebug().noquote() << message;
}

void printFailure(const char *operation, const QString &error)
{
    printToConsole(QStringLiteral("LocalNotificationService.") + QLatin1String(operation)
                   + QStringLiteral(" failed: ") + error);
}

void onActionInvoked(uint id, const QString &actionKey)
{
    // The service tells every listener of every application's clicks: only ours count.
    if (actionKey != QLatin1String("default")
        || (state().shownId != id && !state().missedIds.contains(id)))
        return;
    runUnawaited(LocalNotificationService::handleNotificationTap());
}

void onNotificationClosed(uint id, uint)
{
    if (state().shownId == id)
        state().shownId.reset();
    state().missedIds.remove(id);
}

void initializeClient()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        throw std::runtime_error(
                ("no D-Bus session bus: " + bus.lastError().message()).toStdString());
    auto client = std::make_unique<FreedesktopNotifications>(bus);
    QObject::connect(client.get(), &FreedesktopNotifications::ActionInvoked, client.get(),
                     &onActionInvoked);
    QObject::connect(client.get(), &FreedesktopNotifications::NotificationClosed, client.get(),
                     &onNotificationClosed);
    state().client = std::move(client);
}

QString body(const QString &from)
{
    const QString name = callerNameFromSipFrom(from);
    // A caller chooses the name: servers that read markup get it escaped.
    return state().bodyMarkup.value_or(true) ? name.toHtmlEscaped() : name;
}

QVariantMap hints(uchar urgency)
{
    QVariantMap hints;
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue<uchar>(urgency));
    return hints;
}

// A ringing call is critical and shows until it is taken down; a missed one is normal.
QDBusPendingReply<uint> sendNotify(const QString &from, uint replacesId, bool missed = false)
{
    const QStringList actions{QStringLiteral("default"), QStringLiteral("Open")};
    return state().client->notify(AppVariant::displayName(), replacesId, QString(),
                                  missed ? QStringLiteral("不在着信") : QStringLiteral("着信"),
                                  body(from), actions, hints(missed ? 1 : 2), 0);
}

QCoro::Task<> learnCapabilities()
{
    const QDBusPendingReply<QStringList> reply = co_await state().client->getCapabilities();
    if (!reply.isError())
        state().bodyMarkup = reply.value().contains(QStringLiteral("body-markup"));
}

QCoro::Task<> close(uint id)
{
    const QDBusPendingReply<> reply = co_await state().client->closeNotification(id);
    if (reply.isError())
        printFailure("cancelIncomingCall", reply.error().message());
}

} // namespace

QCoro::Task<> LocalNotificationService::init()
{
    if (state().initialized)
        co_return;
    try {
        initializeClient();
        state().initialized = true;
    } catch (...) {
        printFailure("init", errorText(std::current_exception()));
    }
}

QCoro::Task<bool> LocalNotificationService::requestPermission()
{
    if (!state().initialized)
        co_await init();
    if (!state().initialized)
        co_return false;
    const QDBusPendingReply<QStringList> reply = co_await state().client->getCapabilities();
    if (reply.isError())
        co_return false;
    state().bodyMarkup = reply.value().contains(QStringLiteral("body-markup"));
    co_return true;
}

QCoro::Task<> LocalNotificationService::showIncomingCall(QString from)
{
    if (!state().initialized)
        co_await init();
    if (!state().initialized)
        co_return;
    const quint64 generation = ++state().generation;
    if (!state().bodyMarkup)
        co_await learnCapabilities();
    if (generation != state().generation)
        co_return; // cancelled before anything was shown
    const uint replacesId = state().shownId.value_or(0);
    const QDBusPendingReply<uint> reply = co_await sendNotify(from, replacesId);
    if (reply.isError()) {
        printFailure("showIncomingCall", reply.error().message());
        co_return;
    }
    const uint id = reply.value();
    if (generation == state().generation) {
        state().shownId = id;
        co_return;
    }
    // A cancel or a newer show came while this one was on its way. A replaced notification is
    // the one the later call deals with; a new one is this show's own to take down.
    if (id != replacesId)
        co_await close(id);
}

QCoro::Task<> LocalNotificationService::showMissedCall(QString from)
{
    if (!state().initialized)
        co_await init();
    if (!state().initialized)
        co_return;
    if (!state().bodyMarkup)
        co_await learnCapabilities();
    const QDBusPendingReply<uint> reply = co_await sendNotify(from, 0, true);
    if (reply.isError()) {
        printFailure("showMissedCall", reply.error().message());
        co_return;
    }
    state().missedIds.insert(reply.value());
}

QCoro::Task<> LocalNotificationService::cancelIncomingCall()
{
    if (!state().initialized)
        co_return;
    ++state().generation;
    const std::optional<uint> shown = state().shownId;
    state().shownId.reset();
    if (shown)
        co_await close(*shown);
}

QCoro::Task<> LocalNotificationService::handleNotificationTap()
{
    AppWindow::bringToFront();
    co_return;
}

bool LocalNotificationService::isInitialized()
{
    return state().initialized;
}

void LocalNotificationService::resetForTest()
{
    state() = NotificationState();
}

/*
 * Talks to the screen-saver service over D-Bus. enable sends Inhibit and keeps the cookie it
 * answers. disable sends UnInhibit with that cookie. Both work through a State shared by pointer,
 * holding the wanted, inhibiting and cookie flags. Because of that state, an Inhibit answer that
 * arrives after a disable is released at once. Bus errors become an InternalError naming the
 * method and the D-Bus error.
 */
#include "utils/freedesktop_screen_wake_lock.h"

#include "utils/internal_error.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingReply>

#include <qcorodbuspendingreply.h>

namespace {

QDBusMessage call(const QString &method)
{
    return QDBusMessage::createMethodCall(QString::fromLatin1(FreedesktopScreenWakeLock::service),
                                          QString::fromLatin1(FreedesktopScreenWakeLock::path),
                                          QString::fromLatin1(FreedesktopScreenWakeLock::interface),
                                          method);
}

QDBusMessage inhibitCall()
{
    QDBusMessage message = call(QStringLiteral("Inhibit"));
    QString application = QCoreApplication::applicationName();
    if (application.isEmpty())
        application = QStringLiteral("Tamsel");
    // Inhibit's arguments are the application name, then the reason, in that order.
    message << application << QStringLiteral("Kiosk mode keeps the phone in view");
    return message;
}

QDBusMessage uninhibitCall(uint cookie)
{
    QDBusMessage message = call(QStringLiteral("UnInhibit"));
    message << cookie;
    return message;
}

InternalError busFailure(const QString &method, const QDBusError &error)
{
    return InternalError(QStringLiteral("ScreenSaver.") + method + QStringLiteral(": ")
                         + error.name() + QStringLiteral(" ") + error.message());
}

} // namespace

FreedesktopScreenWakeLock::FreedesktopScreenWakeLock(QDBusConnection connection)
    : _connection(std::move(connection))
{ }

QCoro::Task<> FreedesktopScreenWakeLock::enable()
{
    // Held here, like the state: the lock may be replaced while the answer is on its way.
    const std::shared_ptr<State> state = _state;
    // The connection is copied like the state, so the code after the co_await touches no member of
    // the object.
    const QDBusConnection connection = _connection;
    state->wanted = true;
    // When a cookie is held or an Inhibit is already on its way, a second Inhibit would take a
    // second cookie. wanted was still set above, so the pending call sees the latest wish.
    if (state->cookie || state->inhibiting)
        co_return;
    state->inhibiting = true;
    QDBusPendingReply<uint> pending = connection.asyncCall(inhibitCall());
    const QDBusPendingReply<uint> reply = co_await pending;
    // Cleared before the error check, so a failed Inhibit lets a later enable try again.
    state->inhibiting = false;
    if (reply.isError())
        throw busFailure(QStringLiteral("Inhibit"), reply.error());
    const uint cookie = reply.value();
    // Example: enable, then disable while Inhibit is pending. disable finds no cookie and only
    // clears wanted, so here wanted is false and the fresh cookie goes straight to _release.
    if (state->wanted) {
        state->cookie = cookie;
        co_return;
    }
    co_await _release(connection, cookie);
}

QCoro::Task<> FreedesktopScreenWakeLock::disable()
{
    const std::shared_ptr<State> state = _state;
    state->wanted = false;
    // Either nothing is held, or the Inhibit is still pending and enable will release its cookie
    // when it arrives.
    if (!state->cookie)
        co_return;
    const uint cookie = *state->cookie;
    // The cookie is cleared before the await, so an enable during the UnInhibit starts a new
    // Inhibit instead of counting on a cookie being released.
    state->cookie.reset();
    co_await _release(_connection, cookie);
}

QCoro::Task<> FreedesktopScreenWakeLock::_release(QDBusConnection connection, uint cookie)
{
    QDBusPendingReply<> pending = connection.asyncCall(uninhibitCall(cookie));
    const QDBusPendingReply<> reply = co_await pending;
    if (reply.isError())
        throw busFailure(QStringLiteral("UnInhibit"), reply.error());
}

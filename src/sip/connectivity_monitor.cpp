/*
 * Turns connectivity reports from a ConnectivitySource into delayed runs of the owner's regain
 * step. start connects the source's signals to _onKinds and _onSourceFailed. _onKinds tracks the
 * last list and online state, and arms the single-shot timer only on a change from offline to
 * online. When the timer fires, _onTimer launches the step through runRegain without awaiting it.
 * dispose stops the timer and drops the source, and the destructor calls it.
 */
#include "sip/connectivity_monitor.h"

#include "utils/debug_logger.h"
#include "utils/error_text.h"

namespace {

void log(const QString &message)
{
    DebugLogger::instance().log(QStringLiteral("[ConnectivityMonitor] ") + message);
}

// Runs the regain step on its own: it may outlive the monitor, so it holds its own copy.
QCoro::Task<> runRegain(ConnectivityMonitor::RegainStep step)
{
    // Catches whatever the step throws and logs it, since nobody awaits this task.
    try {
        co_await step();
    } catch (...) {
        log(QStringLiteral("onRegained failed: ") + errorText(std::current_exception()));
    }
}

} // namespace

ConnectivityMonitor::ConnectivityMonitor(RegainStep onRegained,
                                         std::unique_ptr<ConnectivitySource> source,
                                         std::chrono::milliseconds delay, QObject *parent)
    : QObject(parent),
      _onRegained(std::move(onRegained)),
      _source(source ? std::move(source) : ConnectivitySource::create()),
      _delay(delay)
{
    // Single-shot, so each change from offline to online runs the step at most once.
    _pendingTimer.setSingleShot(true);
    connect(&_pendingTimer, &QTimer::timeout, this, &ConnectivityMonitor::_onTimer);
}

ConnectivityMonitor::~ConnectivityMonitor()
{
    dispose();
}

void ConnectivityMonitor::start()
{
    // After dispose, _source is empty, so a later start subscribes to nothing.
    if (_subscribed || !_source)
        return;
    _subscribed = true;
    connect(_source.get(), &ConnectivitySource::kindsChanged, this, &ConnectivityMonitor::_onKinds);
    connect(_source.get(), &ConnectivitySource::failed, this,
            &ConnectivityMonitor::_onSourceFailed);
    _source->start();
}

void ConnectivityMonitor::dispose()
{
    _pendingTimer.stop();
    if (_source)
        disconnect(_source.get(), nullptr, this, nullptr);
    _source.reset();
    _subscribed = false;
}

bool ConnectivityMonitor::isOnline(const QStringList &kinds)
{
    for (const QString &kind : kinds) {
        if (kind != QLatin1String("none"))
            return true;
    }
    return false;
}

void ConnectivityMonitor::_onKinds(const QStringList &kinds)
{
    // A list equal to the one before it is no change.
    if (_lastKinds && *_lastKinds == kinds)
        return;
    _lastKinds = kinds;

    const bool online = isOnline(kinds);
    // _lastOnline starts true, so a first report that is already online runs no regain. Example:
    // ["none"] then ["wifi"] arms the timer for the delay, but ["wifi"] then ["wifi","vpn"] does
    // not.
    const bool wasOffline = !_lastOnline;
    _lastOnline = online;

    if (!online) {
        log(QStringLiteral("offline (") + kinds.join(QLatin1Char(',')) + QLatin1Char(')'));
        // Going offline cancels a pending regain, so a network that drops again within the delay
        // causes none.
        _pendingTimer.stop();
        return;
    }
    if (wasOffline) {
        log(QStringLiteral("オンラインに復帰 — %1ms 後に再登録をトリガ").arg(_delay.count()));
        _pendingTimer.stop();
        _pendingTimer.start(_delay);
    }
}

void ConnectivityMonitor::_onSourceFailed(const QString &error)
{
    log(QStringLiteral("connectivity stream error: ") + error);
}

void ConnectivityMonitor::_onTimer()
{
    log(QStringLiteral("再登録をトリガ"));
    // An empty step means the timer only logs.
    if (!_onRegained)
        return;
    auto running = runRegain(_onRegained); // detached; a failure is logged there
    Q_UNUSED(running);
}

#pragma once

#include "sip/connectivity_source.h"

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// Watches network-connectivity changes and, when the device comes back online after having been
// offline, runs the owner's regain step after a delay (2 s), so that registrations are renewed
// once the network has settled. At most one regain is pending; going offline again within the
// delay cancels it.
class ConnectivityMonitor : public QObject
{
    Q_OBJECT

public:
    using RegainStep = std::function<QCoro::Task<>()>;

    static constexpr std::chrono::milliseconds defaultDelay{2000};

    // Subscribes to nothing yet. Without a source, ConnectivitySource::create() supplies one.
    explicit ConnectivityMonitor(RegainStep onRegained,
                                 std::unique_ptr<ConnectivitySource> source = nullptr,
                                 std::chrono::milliseconds delay = defaultDelay,
                                 QObject *parent = nullptr);
    ~ConnectivityMonitor() override;

    // Subscribes to the changes; a second call does nothing.
    void start();
    // Cancels the pending regain and the subscription. Safe to call more than once.
    void dispose();

    // Online when at least one kind is other than "none" (an empty list is offline).
    static bool isOnline(const QStringList &kinds);

private:
    void _onKinds(const QStringList &kinds);
    void _onSourceFailed(const QString &error);
    void _onTimer();

    RegainStep _onRegained;
    std::unique_ptr<ConnectivitySource> _source;
    std::chrono::milliseconds _delay;
    bool _lastOnline = true;
    std::optional<QStringList> _lastKinds;
    bool _subscribed = false;
    QTimer _pendingTimer;
};

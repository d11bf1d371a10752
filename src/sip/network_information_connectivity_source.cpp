/*
 * Reports the machine's connection kinds from Qt's network information. start runs once and defers
 * loading until the first frame is drawn. The backend is taken from an existing instance, then the
 * default backend, then any backend offering reachability. Once a backend is loaded, both
 * reachability and medium changes trigger a report, and one report is sent at once so listeners
 * get a starting value.
 */
#include "sip/network_information_connectivity_source.h"

#include "utils/debug_logger.h"
#include "utils/first_frame.h"

void NetworkInformationConnectivitySource::start()
{
    // A second start is ignored, so the backend is loaded and its signals are connected only once.
    if (_started)
        return;
    _started = true;
    // Loading the platform's backend takes several milliseconds (a plugin, a bus connection):
    // it waits for the app's first frame.
    FirstFrame::whenDrawn(this, [this] { _loadBackend(); });
}

void NetworkInformationConnectivitySource::_loadBackend()
{
    // When no backend loads, no signal is connected and kindsChanged is never emitted.
    if (!QNetworkInformation::instance() && !QNetworkInformation::loadDefaultBackend()
        && !QNetworkInformation::loadBackendByFeatures(
                QNetworkInformation::Feature::Reachability)) {
        DebugLogger::instance().log(
                QStringLiteral("[ConnectivityMonitor] no network information backend (available: ")
                + QNetworkInformation::availableBackends().join(QLatin1Char(','))
                + QStringLiteral(") — treating the network as always connected"));
        return;
    }
    QNetworkInformation *information = QNetworkInformation::instance();
    connect(information, &QNetworkInformation::reachabilityChanged, this,
            &NetworkInformationConnectivitySource::_report);
    connect(information, &QNetworkInformation::transportMediumChanged, this,
            &NetworkInformationConnectivitySource::_report);
    _report();
}

QStringList
NetworkInformationConnectivitySource::kindsFor(QNetworkInformation::Reachability reachability,
                                               QNetworkInformation::TransportMedium medium)
{
    using Reachability = QNetworkInformation::Reachability;
    using Medium = QNetworkInformation::TransportMedium;
    // Disconnected wins over any medium; every other reachability, unknown included, goes on to
    // the medium.
    if (reachability == Reachability::Disconnected)
        return {QStringLiteral("none")};
    switch (medium) {
    case Medium::Ethernet:
        return {QStringLiteral("ethernet")};
    case Medium::WiFi:
        return {QStringLiteral("wifi")};
    case Medium::Cellular:
        return {QStringLiteral("mobile")};
    case Medium::Bluetooth:
        return {QStringLiteral("bluetooth")};
    // Unknown, and any medium not listed here, falls through to "other".
    case Medium::Unknown:
        break;
    }
    return {QStringLiteral("other")};
}

void NetworkInformationConnectivitySource::_report()
{
    const QNetworkInformation *information = QNetworkInformation::instance();
    if (!information)
        return;
    Q_EMIT kindsChanged(kindsFor(information->reachability(), information->transportMedium()));
}

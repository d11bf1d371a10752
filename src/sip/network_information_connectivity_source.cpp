#include "sip/network_information_connectivity_source.h"

#include "utils/debug_logger.h"

#include <QTimer>

void NetworkInformationConnectivitySource::start()
{
    if (_started)
        return;
    _started = true;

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
    // The current state, once the caller has returned and its connections stand.
    QTimer::singleShot(0, this, &NetworkInformationConnectivitySource::_report);
}

QStringList
NetworkInformationConnectivitySource::kindsFor(QNetworkInformation::Reachability reachability,
                                               QNetworkInformation::TransportMedium medium)
{
    using Reachability = QNetworkInformation::Reachability;
    using Medium = QNetworkInformation::TransportMedium;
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

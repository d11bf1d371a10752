#pragma once

#include "sip/connectivity_source.h"

#include <QNetworkInformation>

// Connectivity from Qt's network information (NetworkManager or GLib backend on Linux). When no
// backend loads, the network counts as always connected: nothing is ever reported, and that is
// logged once at start.
class NetworkInformationConnectivitySource : public ConnectivitySource
{
    Q_OBJECT

public:
    using ConnectivitySource::ConnectivitySource;

    void start() override;

    // The list of connection kinds for one reading of the network information. Only a
    // disconnected network is offline; an unknown reachability counts as online so that a
    // backend without an answer never stops re-registration.
    static QStringList kindsFor(QNetworkInformation::Reachability reachability,
                                QNetworkInformation::TransportMedium medium);

private:
    void _loadBackend();
    void _report();

    bool _started = false;
};

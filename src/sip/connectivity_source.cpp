/*
 * Picks the connectivity source the app creates: the factory installed with setFactory when one is
 * set, otherwise a NetworkInformationConnectivitySource.
 */
#include "sip/connectivity_source.h"

#include "sip/network_information_connectivity_source.h"

namespace {
ConnectivitySource::Factory &installedFactory()
{
    // Empty until setFactory installs one.
    static ConnectivitySource::Factory factory;
    return factory;
}
} // namespace

std::unique_ptr<ConnectivitySource> ConnectivitySource::create()
{
    if (installedFactory())
        return installedFactory()();
    return std::make_unique<NetworkInformationConnectivitySource>();
}

void ConnectivitySource::setFactory(Factory factory)
{
    installedFactory() = std::move(factory);
}

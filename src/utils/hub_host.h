#pragma once

#include <QString>

// The hub's host name as the build sets it, and the base URL built from it.
class HubHost
{
public:
    static constexpr const char *defaultHost = "hub.tamsel.app";

    // The build setting when it is not empty, otherwise the built-in default host.
    static QString configured();
    static QString fromSetting(const QString &setting);
    // "https://" followed by the configured host, never with a trailing slash.
    static QString baseUrl();
};

#pragma once

#include <QString>

// The build's brand: product name, icons and wording. Both brands use the same hub.
class Brand
{
public:
    enum Value { tamsel, skervane };

    static constexpr const char *defaultHubHost = "hub.tamsel.app";

    static Value current();
    static void setCurrent(Value value);
    static Value fromSetting(const QString &setting);

    // The build setting when it is not empty, otherwise the built-in default host.
    static QString hubHost();
    static QString hubHostFromSetting(const QString &setting);
    // "https://" followed by the host, never with a trailing slash.
    static QString hubBaseUrl();
};

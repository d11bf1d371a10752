#pragma once

#include "utils/hub_host.h"

#include <QString>

// The build's brand: product name, icons and wording. Both brands use the same hub.
class Brand
{
public:
    enum Value { tamsel, skervane };

    static constexpr const char *defaultHubHost = HubHost::defaultHost;

    static Value current();
    static void setCurrent(Value value);
    static Value fromSetting(const QString &setting);

    // The hub of both brands: HubHost's configured host and base URL.
    static QString hubHost() { return HubHost::configured(); }
    static QString hubHostFromSetting(const QString &setting)
    {
        return HubHost::fromSetting(setting);
    }
    static QString hubBaseUrl() { return HubHost::baseUrl(); }
};

#pragma once

#include <QString>

// The build's flavour: the phone flavour opens on the phone tab and works without a hub login,
// the chat flavour opens on the chat tab and needs one. The name is the hub's "flavor" value.
class AppVariant
{
public:
    enum Value { sip, chat };

    static Value current();
    // main() sets it from the build setting; tests set it per case.
    static void setCurrent(Value value);
    // The first member whose name equals the setting; anything else is sip.
    static Value fromSetting(const QString &setting);

    static QString name(Value value);
    static QString currentName() { return name(current()); }
    static QString displayName();
    static QString appIconAsset();
    static QString usageGuideUrl();
};

/*
 * Holds the build flavour in a static that is seeded from BuildConfig::flavour on first use and
 * replaceable through setCurrent. The flavour's name, display name, icon and guide link all derive
 * from it. Display name and icon check the brand first, so the skervane brand shows one name and
 * one icon for both flavours.
 */
#include "variant/app_variant.h"

#include "utils/guide_url.h"
#include "variant/brand.h"

#include <build_config.h>

namespace {
AppVariant::Value &currentValue()
{
    static AppVariant::Value value =
            AppVariant::fromSetting(QString::fromUtf8(BuildConfig::flavour));
    return value;
}
} // namespace

AppVariant::Value AppVariant::current()
{
    return currentValue();
}

void AppVariant::setCurrent(Value value)
{
    currentValue() = value;
}

AppVariant::Value AppVariant::fromSetting(const QString &setting)
{
    // Exact, case-sensitive match: "Chat" or an empty setting gives sip.
    return setting == QLatin1String("chat") ? chat : sip;
}

QString AppVariant::name(Value value)
{
    return value == chat ? QStringLiteral("chat") : QStringLiteral("sip");
}

QString AppVariant::displayName()
{
    if (Brand::current() == Brand::skervane)
        return QStringLiteral("Skervane");
    return current() == chat ? QStringLiteral("Tamsel Chat") : QStringLiteral("Tamsel SIP");
}

QString AppVariant::appIconAsset()
{
    if (Brand::current() == Brand::skervane)
        return QStringLiteral("assets/icon/app_icon_skervane.png");
    return current() == chat ? QStringLiteral("assets/icon/app_icon_chat.png")
                             : QStringLiteral("assets/icon/app_icon_sip.png");
}

QString AppVariant::usageGuideUrl()
{
    // On the hub the app talks to, so that a hub given at start (TAMSEL_HUB_URL) serves it too.
    return guideUrl(
            QString::fromLatin1(current() == chat ? GuidePath::chatUsage : GuidePath::usage));
}

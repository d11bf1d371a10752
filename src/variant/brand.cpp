#include "variant/brand.h"

#include "utils/trailing_slashes.h"

#include <build_config.h>

namespace {
Brand::Value &currentValue()
{
    static Brand::Value value = Brand::fromSetting(QString::fromUtf8(BuildConfig::brand));
    return value;
}
} // namespace

Brand::Value Brand::current()
{
    return currentValue();
}

void Brand::setCurrent(Value value)
{
    currentValue() = value;
}

Brand::Value Brand::fromSetting(const QString &setting)
{
    return setting == QLatin1String("skervane") ? skervane : tamsel;
}

QString Brand::hubHostFromSetting(const QString &setting)
{
    const QString host = setting.trimmed();
    return host.isEmpty() ? QString::fromLatin1(defaultHubHost) : host;
}

QString Brand::hubHost()
{
    return hubHostFromSetting(QString::fromUtf8(BuildConfig::hubHost));
}

QString Brand::hubBaseUrl()
{
    return withoutTrailingSlashes(QStringLiteral("https://") + hubHost());
}

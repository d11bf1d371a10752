/*
 * Keeps the build's brand in a static seeded from BuildConfig::brand on first use, and setCurrent
 * overrides it. Only the exact text "skervane" selects skervane.
 */
#include "variant/brand.h"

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

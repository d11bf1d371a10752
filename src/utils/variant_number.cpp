/*
 * Sorts a QVariant by its stored metatype into integral, real or other, and narrows integral or
 * real values to an int only when they fit. Out-of-range values give nullopt rather than wrapping
 * or saturating, so callers pick a converter by the kind kindOf reports.
 */
#include "utils/variant_number.h"

#include <cmath>
#include <limits>

namespace VariantNumber {

Kind kindOf(const QVariant &value, bool withBytes)
{
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return Kind::integral;
    case QMetaType::SChar:
    case QMetaType::UChar:
        return withBytes ? Kind::integral : Kind::other;
    case QMetaType::Double:
    case QMetaType::Float:
        return Kind::real;
    default:
        return Kind::other;
    }
}

std::optional<int> integralToInt(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::SChar:
    case QMetaType::Long:
    case QMetaType::LongLong: {
        // Signed types widen to qlonglong before the range test, so the test is exact: a LongLong
        // of 3000000000 is above INT_MAX (2147483647) and gives nullopt.
        const qlonglong number = value.toLongLong();
        if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max())
            return std::nullopt;
        return int(number);
    }
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::UChar:
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        // Unsigned types go through qulonglong, where no value is negative, so only the upper
        // bound can fail.
        const qulonglong number = value.toULongLong();
        if (number > qulonglong(std::numeric_limits<int>::max()))
            return std::nullopt;
        return int(number);
    }
    default:
        return std::nullopt;
    }
}

std::optional<int> truncatedToInt(double real)
{
    // Truncation comes before the range test, so -2147483648.9 becomes INT_MIN and fits, while NaN
    // and the infinities fail isfinite.
    const double number = std::trunc(real);
    if (!std::isfinite(number) || number < std::numeric_limits<int>::min()
        || number > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(number);
}

} // namespace VariantNumber

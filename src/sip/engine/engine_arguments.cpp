/*
 * Reads typed values out of one engine method's argument map, turning each missing, null or
 * ill-typed value into a PlatformException with the invalid-argument code. Every typed reader goes
 * through _value(), which rejects absent and null keys, and then checks the QVariant's own type.
 * The narrower readers (nonEmptyText, optionalText and the ranged integer) build on text() and
 * integer(), so their message comes from the first check that fails.
 */
#include "sip/engine/engine_arguments.h"

#include "sip/engine/engine_error_code.h"
#include "sip/engine/platform_exception.h"

#include "utils/variant_number.h"

#include <cmath>

EngineArguments::EngineArguments(QString method, const QVariantMap &arguments)
    : _method(std::move(method)), _arguments(arguments)
{ }

// A key holding a null QVariant counts as absent, the same rule that _value() applies.
bool EngineArguments::has(const QString &key) const
{
    const auto it = _arguments.constFind(key);
    return it != _arguments.constEnd() && !it->isNull();
}

// The message joins method, key and problem, e.g. method "register" and key "port" give "register:
// port must be a number"; being noreturn, callers need no return after it.
void EngineArguments::_fail(const QString &key, const QString &problem) const
{
    throw PlatformException(EngineErrorCode::invalidArgument,
                            _method + QStringLiteral(": ") + key + QLatin1Char(' ') + problem);
}

QVariant EngineArguments::_value(const QString &key) const
{
    const auto it = _arguments.constFind(key);
    if (it == _arguments.constEnd() || it->isNull())
        _fail(key, QStringLiteral("is missing"));
    return *it;
}

QString EngineArguments::text(const QString &key) const
{
    const QVariant value = _value(key);
    // Only a real QString passes: a number or a byte array is not converted to text.
    if (value.typeId() != QMetaType::QString)
        _fail(key, QStringLiteral("must be a text"));
    return value.toString();
}

QString EngineArguments::nonEmptyText(const QString &key) const
{
    QString value = text(key);
    // Trimming is only for the test; the returned text keeps its surrounding white space.
    if (value.trimmed().isEmpty())
        _fail(key, QStringLiteral("must not be empty"));
    return value;
}

QString EngineArguments::optionalText(const QString &key) const
{
    // A present key of the wrong type still throws through text().
    if (!has(key))
        return QString();
    return text(key);
}

int EngineArguments::integer(const QString &key) const
{
    const QVariant value = _value(key);
    // Integral values must fit an int; real values must be whole, so 3.0 gives 3 while 3.5 fails
    // the trunc comparison and throws.
    switch (VariantNumber::kindOf(value, false)) {
    case VariantNumber::Kind::integral: {
        const std::optional<int> number = VariantNumber::integralToInt(value);
        if (!number)
            _fail(key, QStringLiteral("is out of range"));
        return *number;
    }
    case VariantNumber::Kind::real: {
        const double real = value.toDouble();
        const std::optional<int> number = VariantNumber::truncatedToInt(real);
        if (!number || real != std::trunc(real))
            _fail(key, QStringLiteral("must be a whole number"));
        return *number;
    }
    case VariantNumber::Kind::other:
        break;
    }
    // Reached for any value that kindOf() classes as other.
    _fail(key, QStringLiteral("must be a number"));
}

int EngineArguments::integer(const QString &key, int lowest, int highest) const
{
    // The type is checked before the range, e.g. integer(key, 1, 65535) given 70000 throws "must
    // be between 1 and 65535".
    const int value = integer(key);
    if (value < lowest || value > highest)
        _fail(key, QStringLiteral("must be between %1 and %2").arg(lowest).arg(highest));
    return value;
}

bool EngineArguments::boolean(const QString &key) const
{
    const QVariant value = _value(key);
    // No 0/1 or "true" text is converted; only a Bool variant passes.
    if (value.typeId() != QMetaType::Bool)
        _fail(key, QStringLiteral("must be true or false"));
    return value.toBool();
}

QStringList EngineArguments::textList(const QString &key) const
{
    const QVariant value = _value(key);
    // A QStringList passes whole; a QVariantList passes only when every element is a QString, so
    // one number fails the whole list, and an empty list gives an empty result.
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList();
    if (value.typeId() != QMetaType::QVariantList)
        _fail(key, QStringLiteral("must be a list of texts"));
    QStringList texts;
    for (const QVariant &element : value.toList()) {
        if (element.typeId() != QMetaType::QString)
            _fail(key, QStringLiteral("must be a list of texts"));
        texts.append(element.toString());
    }
    return texts;
}

#include "sip/engine/engine_arguments.h"

#include "sip/engine/platform_exception.h"

#include <cmath>
#include <limits>

EngineArguments::EngineArguments(QString method, const QVariantMap &arguments)
    : _method(std::move(method)), _arguments(arguments)
{
}

bool EngineArguments::has(const QString &key) const
{
    const auto it = _arguments.constFind(key);
    return it != _arguments.constEnd() && !it->isNull();
}

void EngineArguments::_fail(const QString &key, const QString &problem) const
{
    throw PlatformException(QStringLiteral("INVALID_ARGUMENT"),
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
    if (value.typeId() != QMetaType::QString)
        _fail(key, QStringLiteral("must be a text"));
    return value.toString();
}

QString EngineArguments::nonEmptyText(const QString &key) const
{
    QString value = text(key);
    if (value.trimmed().isEmpty())
        _fail(key, QStringLiteral("must not be empty"));
    return value;
}

QString EngineArguments::optionalText(const QString &key) const
{
    if (!has(key))
        return QString();
    return text(key);
}

int EngineArguments::integer(const QString &key) const
{
    const QVariant value = _value(key);
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::UShort:
        return value.toInt();
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        bool ok = false;
        const qlonglong wide = value.toLongLong(&ok);
        if (!ok || wide < std::numeric_limits<int>::min() || wide > std::numeric_limits<int>::max())
            _fail(key, QStringLiteral("is out of range"));
        return static_cast<int>(wide);
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        const double real = value.toDouble();
        if (!std::isfinite(real) || real != std::trunc(real) ||
            real < std::numeric_limits<int>::min() || real > std::numeric_limits<int>::max())
            _fail(key, QStringLiteral("must be a whole number"));
        return static_cast<int>(real);
    }
    default:
        _fail(key, QStringLiteral("must be a number"));
    }
}

int EngineArguments::integer(const QString &key, int lowest, int highest) const
{
    const int value = integer(key);
    if (value < lowest || value > highest)
        _fail(key, QStringLiteral("must be between %1 and %2").arg(lowest).arg(highest));
    return value;
}

bool EngineArguments::boolean(const QString &key) const
{
    const QVariant value = _value(key);
    if (value.typeId() != QMetaType::Bool)
        _fail(key, QStringLiteral("must be true or false"));
    return value.toBool();
}

QStringList EngineArguments::textList(const QString &key) const
{
    const QVariant value = _value(key);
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

QString EngineArguments::choice(const QString &key, const QStringList &allowed) const
{
    QString value = text(key);
    if (!allowed.contains(value))
        _fail(key, QStringLiteral("must be one of ") + allowed.join(QStringLiteral(", ")));
    return value;
}

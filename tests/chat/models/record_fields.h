#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <optional>

// Records shown field by field as texts, so that a table row states only the fields it is
// about ("id=42;userId=7") and a mismatch names the field.
namespace RecordFields {

using Fields = QMap<QString, QString>;

inline QString shown(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}
inline QString shown(const QString &value)
{
    return value;
}
inline QString shown(qint64 value)
{
    return QString::number(value);
}
inline QString shown(int value)
{
    return QString::number(value);
}
inline QString shown(const QStringList &values)
{
    return QLatin1Char('[') + values.join(QLatin1Char(',')) + QLatin1Char(']');
}
template<typename T>
QString shown(const std::optional<T> &value)
{
    return value ? shown(*value) : QStringLiteral("none");
}
template<typename T>
QString shown(const QList<T> &values)
{
    QStringList texts;
    for (const T &value : values)
        texts.append(shown(value));
    return shown(texts);
}

// Parses `json` and compares the fields `expected` names ("a=1;b=x"), or expects the parse to
// fail when `expected` is "fails". Gives a description of the first mismatch, empty when
// everything matched.
template<typename Record>
QString check(const QByteArray &json, const QString &expected,
              const std::function<Fields(const Record &)> &fieldsOf)
{
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (!document.isObject())
        return QStringLiteral("the fixture is not a JSON object: ") + parseError.errorString();
    std::optional<Record> record;
    QString failure;
    try {
        record = Record::fromJson(document.object());
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    if (expected == QLatin1String("fails"))
        return record ? QStringLiteral("parsed, expected a failure") : QString();
    if (!record)
        return QStringLiteral("failed: ") + failure;
    const Fields fields = fieldsOf(*record);
    for (const QString &pair : expected.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString key = pair.section(QLatin1Char('='), 0, 0);
        const QString want = pair.section(QLatin1Char('='), 1);
        if (!fields.contains(key))
            return QStringLiteral("no field ") + key;
        if (fields.value(key) != want)
            return key + QStringLiteral(": got \"") + fields.value(key)
                    + QStringLiteral("\", want \"") + want + QLatin1Char('"');
    }
    return QString();
}

} // namespace RecordFields

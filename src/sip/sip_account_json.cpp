/*
 * Reads typed values out of a stored account object, treating a missing key and a JSON null alike.
 * The text, bool and integer readers throw SipAccountFormatError naming the key when the value is
 * of another kind. The codec list reader never throws and filters instead.
 */
#include "sip/sip_account_json.h"

#include "sip/sip_account_format_error.h"
#include "sip/sip_account_vocabulary.h"

#include <QJsonArray>
#include <QJsonValue>

#include <cmath>
#include <limits>

namespace {

bool isAbsent(const QJsonValue &value)
{
    return value.isUndefined() || value.isNull();
}

[[noreturn]] void wrongKind(const QString &key, const char *expected)
{
    throw SipAccountFormatError(
            QStringLiteral("SIP account: \"%1\" is not %2").arg(key, QLatin1String(expected)));
}

// QJsonValue keeps every JSON number as a double, so an integer here is a finite double equal to
// its truncation and within int's range. For example 5060 gives 5060, 5060.5 and 3e9 give nothing,
// and the text "5060" is no double at all.
std::optional<int> wholeNumber(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (!std::isfinite(number) || std::trunc(number) != number
        || number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(number);
}

} // namespace

namespace SipAccountJson {

std::optional<QString> optionalText(const QJsonObject &json, const QString &key)
{
    const QJsonValue value = json.value(key);
    if (isAbsent(value))
        return std::nullopt;
    if (!value.isString())
        wrongKind(key, "a text");
    return value.toString();
}

QString text(const QJsonObject &json, const QString &key, const QString &fallback)
{
    return optionalText(json, key).value_or(fallback);
}

bool flag(const QJsonObject &json, const QString &key)
{
    const QJsonValue value = json.value(key);
    if (isAbsent(value))
        return false;
    if (!value.isBool())
        wrongKind(key, "a bool");
    return value.toBool();
}

int integer(const QJsonObject &json, const QString &key, int fallback)
{
    const QJsonValue value = json.value(key);
    if (isAbsent(value))
        return fallback;
    const auto number = wholeNumber(value);
    if (!number)
        wrongKind(key, "an integer");
    return *number;
}

QStringList codecList(const QJsonObject &json, const QString &key)
{
    QStringList texts;
    // A missing key or a value that is not a list gives an empty array here. Elements that are not
    // text are skipped rather than thrown on, and both cases can end in the default codec.
    for (const QJsonValue &element : json.value(key).toArray()) {
        if (element.isString())
            texts.append(element.toString());
    }
    return supportedCodecIdsOrDefault(texts);
}

} // namespace SipAccountJson

/*
 * Reads and writes caller id prefixes: an id, a prefix text and a name, with an optional group,
 * emoji and sort order. fromJson refuses a record that lacks a whole-number id or has a blank
 * prefix or name, and it takes the group and sort order either as numbers or as texts holding
 * numbers. toJson writes every field, with null for an absent group or emoji.
 */
#include "sip/caller_id_prefix/caller_id_prefix.h"

#include "utils/json_fields.h"

#include <cmath>

namespace {

// A JSON number that is a whole number inside the range of qint64.
std::optional<qint64> jsonInteger(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // Doubles at or above 2^63 would overflow the conversion to qint64, so the range is half-open:
    // -2^63 itself is allowed.
    constexpr double limit = 9223372036854775808.0; // 2^63
    if (!std::isfinite(number) || std::trunc(number) != number || number < -limit
        || number >= limit)
        return std::nullopt;
    return qint64(number);
}

// An integer, or a text that reads as one.
std::optional<qint64> looseInteger(const QJsonValue &value)
{
    if (value.isString()) {
        bool ok = false;
        // A text such as " 42 " reads as 42; "4.2" or an empty text gives none.
        const qint64 parsed = value.toString().trimmed().toLongLong(&ok);
        return ok ? std::optional<qint64>(parsed) : std::nullopt;
    }
    return jsonInteger(value);
}

QString trimmedText(const QJsonValue &value)
{
    return JsonFields::looseText(value).value_or(QString()).trimmed();
}

} // namespace

CallerIdPrefix::CallerIdPrefix(qint64 id, QString prefix, QString name,
                               std::optional<qint64> groupId, std::optional<QString> emoji,
                               qint64 sortOrder)
    : _id(id),
      _prefix(std::move(prefix)),
      _name(std::move(name)),
      _groupId(groupId),
      _emoji(std::move(emoji)),
      _sortOrder(sortOrder)
{ }

std::optional<CallerIdPrefix> CallerIdPrefix::fromJson(const QJsonObject &json)
{
    const std::optional<qint64> id = jsonInteger(json.value(QStringLiteral("id")));
    const QString prefix = trimmedText(json.value(QStringLiteral("prefix")));
    const QString name = trimmedText(json.value(QStringLiteral("name")));
    // A record without a whole-number id, or whose prefix or name is blank after trimming, is not
    // a prefix.
    if (!id || prefix.isEmpty() || name.isEmpty())
        return std::nullopt;
    const QString emoji = trimmedText(json.value(QStringLiteral("emoji")));
    // A missing or unreadable sort order becomes 0, and an emoji that is blank after trimming
    // becomes none.
    return CallerIdPrefix(*id, prefix, name, looseInteger(json.value(QStringLiteral("group_id"))),
                          emoji.isEmpty() ? std::nullopt : std::optional<QString>(emoji),
                          looseInteger(json.value(QStringLiteral("sort_order"))).value_or(0));
}

OrderedJsonObject CallerIdPrefix::toJson() const
{
    OrderedJsonObject json;
    json.insert(QStringLiteral("id"), _id);
    json.insert(QStringLiteral("prefix"), _prefix);
    json.insert(QStringLiteral("name"), _name);
    json.insert(QStringLiteral("group_id"), jsonOrNull(_groupId));
    json.insert(QStringLiteral("emoji"), jsonOrNull(_emoji));
    json.insert(QStringLiteral("sort_order"), _sortOrder);
    return json;
}

QString CallerIdPrefix::applyTo(const QString &number) const
{
    // The prefix goes in front of the number exactly as given; for example, prefix "9" with number
    // "100" gives "9100".
    return _prefix + number;
}

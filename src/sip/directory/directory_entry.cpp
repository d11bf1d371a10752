/*
 * Converts directory entries between the hub's JSON and DirectoryEntry. fromJson reads the dial
 * object and the top-level fields by their text form and rejects entries without a dial value or a
 * name. It maps "type" and "kind" through name tables, falling back to external. toJson uses the
 * same tables, so the names it writes are the ones fromJson reads.
 */
#include "sip/directory/directory_entry.h"

#include "utils/json_fields.h"
#include "utils/name_table.h"

#include <QRegularExpression>

namespace {

QString trimmedText(const QJsonValue &value)
{
    // A value with no text form gives an empty string, which callers treat as missing.
    return JsonFields::looseText(value).value_or(QString()).trimmed();
}

// Absent for a missing value and for one that is empty once trimmed.
std::optional<QString> optionalText(const QJsonObject &json, const QString &key)
{
    const QString text = trimmedText(json.value(key));
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// The dial kind's text form as it stands (not trimmed: only "extension" itself counts).
QString kindText(const QJsonObject &dial)
{
    // Example: " extension" does not match and reads as external.
    return JsonFields::looseText(dial.value(QStringLiteral("kind"))).value_or(QString());
}

// The entry's type as the hub writes it; an unknown or missing type is an external number.
constexpr auto typeNames = nameTable<DirectoryEntryType>({
        {DirectoryEntryType::member, "user"},
        {DirectoryEntryType::device, "device"},
        {DirectoryEntryType::external, "external"},
});

constexpr auto kindNames = nameTable<DialKind>({
        {DialKind::extension, "extension"},
        {DialKind::external, "external"},
});

} // namespace

std::optional<DirectoryEntry> DirectoryEntry::fromJson(const QJsonObject &json)
{
    const QJsonValue dialValue = json.value(QStringLiteral("dial"));
    // A missing "dial", or one that is not an object, reads as empty, so the entry is rejected for
    // lacking a value.
    const QJsonObject dial = dialValue.isObject() ? dialValue.toObject() : QJsonObject();
    Fields fields;
    fields.value = trimmedText(dial.value(QStringLiteral("value")));
    if (fields.value.isEmpty())
        return std::nullopt;
    fields.name = trimmedText(json.value(QStringLiteral("name")));
    if (fields.name.isEmpty())
        return std::nullopt;
    fields.kind = kindNames.fromName(kindText(dial), DialKind::external);
    // id is not trimmed. Example: {"name":"A","dial":{"value":" 201 "}} without "id" gets value
    // "201" and id "201", with type and kind external.
    fields.id = JsonFields::looseText(json.value(QStringLiteral("id"))).value_or(fields.value);
    fields.type = typeNames.fromName(JsonFields::looseText(json.value(QStringLiteral("type"))),
                                     DirectoryEntryType::external);
    fields.kana = optionalText(json, QStringLiteral("kana"));
    fields.subtitle = optionalText(json, QStringLiteral("subtitle"));
    fields.fax = optionalText(json, QStringLiteral("fax"));
    return DirectoryEntry(std::move(fields));
}

OrderedJsonObject DirectoryEntry::toJson() const
{
    OrderedJsonObject json;
    json.insert(QStringLiteral("id"), _fields.id)
            .insert(QStringLiteral("type"), typeNames.nameOf(_fields.type))
            .insert(QStringLiteral("name"), _fields.name);
    if (_fields.kana)
        json.insert(QStringLiteral("kana"), *_fields.kana);
    if (_fields.subtitle)
        json.insert(QStringLiteral("subtitle"), *_fields.subtitle);
    OrderedJsonObject dial;
    dial.insert(QStringLiteral("value"), _fields.value)
            .insert(QStringLiteral("kind"), kindNames.nameOf(_fields.kind));
    json.insert(QStringLiteral("dial"), dial);
    if (_fields.fax)
        json.insert(QStringLiteral("fax"), *_fields.fax);
    return json;
}

std::optional<qint64> DirectoryEntry::memberUserId() const
{
    // Only member entries qualify, whatever their id looks like.
    if (_fields.type != DirectoryEntryType::member)
        return std::nullopt;
    // Anchored, so the whole id must match: "member-42" gives 42, while "member-42a" and
    // "x-member-42" give none.
    static const QRegularExpression pattern(
            QRegularExpression::anchoredPattern(QStringLiteral("member-([0-9]+)")));
    const QRegularExpressionMatch match = pattern.match(_fields.id);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 number = match.captured(1).toLongLong(&ok);
    // Digits beyond the qint64 range make toLongLong fail, which gives none.
    return ok ? std::optional<qint64>(number) : std::nullopt;
}

/*
 * Reads an attachment from a hub record with ChatJson's tolerant rules and writes it back in the
 * fixed key order a send or edit carries.
 */
#include "chat/models/attachment.h"

#include "chat/models/chat_json.h"

Attachment::Attachment(QString url, std::optional<QString> path, std::optional<QString> name,
                       std::optional<qint64> size, std::optional<QString> type)
    : _url(std::move(url)),
      _path(std::move(path)),
      _name(std::move(name)),
      _size(size),
      _type(std::move(type))
{ }

Attachment Attachment::fromJson(const QJsonObject &json)
{
    // A missing url becomes an empty text instead of failing; a size that is neither an integer
    // nor a decimal text becomes none.
    return Attachment(ChatJson::textForm(json, QStringLiteral("url")).value_or(QString()),
                      ChatJson::textForm(json, QStringLiteral("path")),
                      ChatJson::textForm(json, QStringLiteral("name")),
                      ChatJson::intOrNumericText(json, QStringLiteral("size")),
                      ChatJson::textForm(json, QStringLiteral("type")));
}

OrderedJsonObject Attachment::toJson() const
{
    OrderedJsonObject json;
    // Each absent optional is written as a JSON null, so all five keys are always present.
    json.insert(QStringLiteral("url"), _url)
            .insert(QStringLiteral("path"), jsonOrNull(_path))
            .insert(QStringLiteral("name"), jsonOrNull(_name))
            .insert(QStringLiteral("size"), jsonOrNull(_size))
            .insert(QStringLiteral("type"), jsonOrNull(_type));
    return json;
}

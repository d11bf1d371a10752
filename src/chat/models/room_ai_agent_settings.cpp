/*
 * Converts the AI agent settings between the hub's JSON and the Fields record: fromJson fills
 * every field from its key with a fallback, and toRequestJson writes them back in a fixed key
 * order for a save. The two are not exact mirrors: empty optional texts go out as null, and the
 * column lists are sent only when a data source address is set, while fromJson reads them
 * regardless.
 */
#include "chat/models/room_ai_agent_settings.h"

#include "chat/models/chat_json.h"

#include <QJsonArray>

namespace {

// Empty means unset: an empty text is sent as JSON null, so the hub never receives "" for these
// fields.
QJsonValue textOrNull(const QString &text)
{
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

QList<RoomAiAgentPurpose> purposesFrom(const QJsonObject &json)
{
    QList<RoomAiAgentPurpose> purposes;
    const QJsonArray list =
            ChatJson::list(json, QStringLiteral("capture_purposes")).value_or(QJsonArray());
    // Elements that are not objects are filtered out before parsing, so a list like [1, {...}]
    // yields one purpose.
    for (const QJsonObject &element : ChatJson::objectsOnly(list))
        purposes.append(RoomAiAgentPurpose::fromJson(element));
    return purposes;
}

} // namespace

RoomAiAgentSettings::RoomAiAgentSettings() : _fields(Fields()) { }

RoomAiAgentSettings RoomAiAgentSettings::fromJson(const QJsonObject &json)
{
    // The fallback applies when the key gives no text form, e.g. a missing "language" becomes
    // "ja".
    const auto text = [&json](const char *key, const QString &fallback) {
        return ChatJson::textForm(json, QLatin1String(key)).value_or(fallback);
    };
    Fields fields;
    fields.preset = JsonFields::text(json, QStringLiteral("preset"));
    fields.systemPrompt = text("system_prompt", QString());
    fields.firstMessage = text("first_message", QString());
    fields.closingMessage = text("closing_message", QString());
    fields.language = text("language", QStringLiteral("ja"));
    fields.knowledgeUrl = text("knowledge_url", QString());
    fields.captureFields = ChatJson::textList(json, QStringLiteral("capture_fields"));
    fields.capturePurposes = purposesFrom(json);
    fields.voiceId = text("voice_id", QString());
    fields.dataSourceUrl = text("data_source_url", QString());
    fields.dataSourceLabel = text("data_source_label", QString());
    // A missing data_source_columns object reads as empty, so both column lists come out empty
    // rather than failing.
    const QJsonObject columns =
            JsonFields::object(json, QStringLiteral("data_source_columns")).value_or(QJsonObject());
    fields.dataSourceSearchColumns = ChatJson::textList(columns, QStringLiteral("search"));
    fields.dataSourceDisplayColumns = ChatJson::textList(columns, QStringLiteral("display"));
    return RoomAiAgentSettings(std::move(fields));
}

OrderedJsonObject RoomAiAgentSettings::toRequestJson() const
{
    OrderedJsonObject json;
    json.insert(QStringLiteral("preset"), jsonOrNull(_fields.preset))
            .insert(QStringLiteral("system_prompt"), _fields.systemPrompt)
            .insert(QStringLiteral("first_message"), _fields.firstMessage)
            .insert(QStringLiteral("closing_message"), _fields.closingMessage)
            .insert(QStringLiteral("language"), _fields.language)
            .insert(QStringLiteral("knowledge_url"), textOrNull(_fields.knowledgeUrl))
            .insert(QStringLiteral("capture_fields"),
                    QJsonArray::fromStringList(_fields.captureFields))
            .insert(QStringLiteral("capture_purposes"), toJsonList(_fields.capturePurposes))
            .insert(QStringLiteral("voice_id"), textOrNull(_fields.voiceId))
            .insert(QStringLiteral("data_source_url"), textOrNull(_fields.dataSourceUrl))
            .insert(QStringLiteral("data_source_label"), textOrNull(_fields.dataSourceLabel));
    // With an empty dataSourceUrl the data_source_columns key is left out entirely, not sent as
    // null.
    if (!_fields.dataSourceUrl.isEmpty()) {
        OrderedJsonObject columns;
        columns.insert(QStringLiteral("search"),
                       QJsonArray::fromStringList(_fields.dataSourceSearchColumns))
                .insert(QStringLiteral("display"),
                        QJsonArray::fromStringList(_fields.dataSourceDisplayColumns));
        json.insert(QStringLiteral("data_source_columns"), columns);
    }
    return json;
}

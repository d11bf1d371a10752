/*
 * Parses the AI agent's config response into a RoomAiAgentConfig and answers lookups by preset
 * key. fromJson reads the settings, voices, greetings and limits directly. It turns the two keyed
 * maps into ordered pair lists through one template, and uses the raw response text to recover the
 * order in which the hub wrote their keys. The lookups then scan those lists in that order.
 */
#include "chat/models/room_ai_agent_config.h"

#include "chat/models/chat_json.h"
#include "utils/json_key_order.h"

#include <QJsonArray>

namespace {

// A map of the config whose values are objects or null, in the order the hub wrote it.
template<typename Value, typename Read>
QList<std::pair<QString, Value>> orderedMap(const QJsonObject &json, const QString &key,
                                            const QByteArray &source, Read read)
{
    // A missing or null map gives an empty list.
    QList<std::pair<QString, Value>> entries;
    const std::optional<QJsonObject> map = JsonFields::object(json, key);
    if (!map)
        return entries;
    // For {"preset_templates":{"sales":…,"booking":…}} the list keeps sales before booking, where
    // QJsonObject on its own would sort booking first.
    const QStringList written = JsonKeyOrder::keysAt(source, QStringList(key));
    for (const QString &entry : JsonKeyOrder::ordered(*map, written))
        entries.append({entry, read(*map, entry)});
    return entries;
}

RoomAiAgentPresetTemplate templateAt(const QJsonObject &map, const QString &key)
{
    // A preset whose value is null or missing still appears, read from an empty object, so its
    // texts are empty.
    return RoomAiAgentPresetTemplate::fromJson(
            JsonFields::object(map, key).value_or(QJsonObject()));
}

QList<RoomAiAgentPurpose> samplesAt(const QJsonObject &map, const QString &key)
{
    QList<RoomAiAgentPurpose> purposes;
    // A null sample list reads as empty, so its key still appears with no purposes.
    const QJsonArray list = ChatJson::list(map, key).value_or(QJsonArray());
    for (const QJsonObject &element : ChatJson::objectsOnly(list))
        purposes.append(RoomAiAgentPurpose::fromJson(element));
    return purposes;
}

} // namespace

RoomAiAgentConfig RoomAiAgentConfig::fromJson(const QJsonObject &json, const QByteArray &source)
{
    Fields fields;
    fields.settings = RoomAiAgentSettings::fromJson(
            JsonFields::object(json, QStringLiteral("settings")).value_or(QJsonObject()));
    const QJsonArray voices = ChatJson::list(json, QStringLiteral("voices")).value_or(QJsonArray());
    for (const QJsonObject &voice : ChatJson::objectsOnly(voices))
        fields.voices.append(RoomAiAgentVoice::fromJson(voice));
    fields.defaultFirstMessage =
            ChatJson::textForm(json, QStringLiteral("default_first_message")).value_or(QString());
    fields.defaultClosingMessage =
            ChatJson::textForm(json, QStringLiteral("default_closing_message")).value_or(QString());
    fields.provisioned = JsonFields::flag(json, QStringLiteral("provisioned"));
    fields.presetTemplates = orderedMap<RoomAiAgentPresetTemplate>(
            json, QStringLiteral("preset_templates"), source, templateAt);
    fields.captureSamples = orderedMap<QList<RoomAiAgentPurpose>>(
            json, QStringLiteral("capture_samples"), source, samplesAt);
    // Missing limits are read from an empty object, which gives 0 for all four limits.
    fields.captureLimits = RoomAiAgentCaptureLimits::fromJson(
            JsonFields::object(json, QStringLiteral("capture_limits")).value_or(QJsonObject()));
    return RoomAiAgentConfig(std::move(fields));
}

std::optional<RoomAiAgentPresetTemplate> RoomAiAgentConfig::presetTemplate(const QString &key) const
{
    // A linear scan in the hub's order that returns a copy of the first matching template.
    for (const auto &[entry, preset] : _fields.presetTemplates) {
        if (entry == key)
            return preset;
    }
    return std::nullopt;
}

QList<RoomAiAgentPurpose> RoomAiAgentConfig::captureSample(const QString &key) const
{
    for (const auto &[entry, samples] : _fields.captureSamples) {
        // A key with an empty sample list and an unknown key both give an empty list, so callers
        // cannot tell the two apart.
        if (entry == key)
            return samples;
    }
    return {};
}

#pragma once

#include "chat/models/room_ai_agent_capture_limits.h"
#include "chat/models/room_ai_agent_preset_template.h"
#include "chat/models/room_ai_agent_purpose.h"
#include "chat/models/room_ai_agent_settings.h"
#include "chat/models/room_ai_agent_voice.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

// Everything the AI agent's settings screen shows, as the hub returns it: the settings, the
// voices, the default greetings, whether the agent is ready, the purpose presets with their
// capture samples and the capture limits.
class RoomAiAgentConfig
{
public:
    using PresetTemplates = QList<std::pair<QString, RoomAiAgentPresetTemplate>>;
    using CaptureSamples = QList<std::pair<QString, QList<RoomAiAgentPurpose>>>;

    struct Fields
    {
        RoomAiAgentSettings settings;
        QList<RoomAiAgentVoice> voices;
        QString defaultFirstMessage;
        QString defaultClosingMessage;
        bool provisioned = false;
        PresetTemplates presetTemplates; // in the hub's order
        CaptureSamples captureSamples;   // in the hub's order
        RoomAiAgentCaptureLimits captureLimits{0, 0, 0, 0};

        bool operator==(const Fields &other) const = default;
    };

    explicit RoomAiAgentConfig(Fields fields) : _fields(std::move(fields)) { }

    // Missing or null keys take their defaults; "provisioned" is true only for the JSON value
    // true; voices and samples that are not objects are dropped; an object, list or number
    // key of another kind fails. `source`, the JSON text `json` was read from, gives the order
    // of the presets and samples as the hub wrote them (without it, QJsonObject's order).
    static RoomAiAgentConfig fromJson(const QJsonObject &json, const QByteArray &source = {});

    const RoomAiAgentSettings &settings() const { return _fields.settings; }
    const QList<RoomAiAgentVoice> &voices() const { return _fields.voices; }
    const QString &defaultFirstMessage() const { return _fields.defaultFirstMessage; }
    const QString &defaultClosingMessage() const { return _fields.defaultClosingMessage; }
    bool provisioned() const { return _fields.provisioned; }
    const PresetTemplates &presetTemplates() const { return _fields.presetTemplates; }
    const CaptureSamples &captureSamples() const { return _fields.captureSamples; }
    const RoomAiAgentCaptureLimits &captureLimits() const { return _fields.captureLimits; }

    // The template of a preset key; none for a key the hub does not offer.
    std::optional<RoomAiAgentPresetTemplate> presetTemplate(const QString &key) const;
    // The capture samples of a preset key; empty when there are none.
    QList<RoomAiAgentPurpose> captureSample(const QString &key) const;

    bool operator==(const RoomAiAgentConfig &other) const = default;

private:
    Fields _fields;
};

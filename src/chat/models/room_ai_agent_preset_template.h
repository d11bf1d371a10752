#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

// A ready-made starting point for the AI agent that the hub offers under a preset key.
class RoomAiAgentPresetTemplate
{
public:
    struct Fields
    {
        QString label; // shown in the preset list
        QString systemPrompt;
        QString firstMessage;
        QString closingMessage;
        QStringList captureFields;

        bool operator==(const Fields &other) const = default;
    };

    explicit RoomAiAgentPresetTemplate(Fields fields) : _fields(std::move(fields)) { }

    // Each text by its text form ("" when missing), "capture_fields" a list of texts.
    static RoomAiAgentPresetTemplate fromJson(const QJsonObject &json);

    const QString &label() const { return _fields.label; }
    const QString &systemPrompt() const { return _fields.systemPrompt; }
    const QString &firstMessage() const { return _fields.firstMessage; }
    const QString &closingMessage() const { return _fields.closingMessage; }
    const QStringList &captureFields() const { return _fields.captureFields; }

    bool operator==(const RoomAiAgentPresetTemplate &other) const = default;

private:
    Fields _fields;
};

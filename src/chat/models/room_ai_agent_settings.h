#pragma once

#include "chat/models/room_ai_agent_purpose.h"
#include "utils/ordered_json_object.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The editable settings of a room's AI agent, read from the hub and sent back whole on save.
class RoomAiAgentSettings
{
public:
    struct Fields
    {
        std::optional<QString> preset; // the purpose preset's key
        QString systemPrompt;          // the instructions
        QString firstMessage;          // spoken when a call starts
        QString closingMessage;        // spoken before the agent hangs up
        QString language = QStringLiteral("ja");
        QString knowledgeUrl; // one web page the agent reads
        QStringList captureFields;
        QList<RoomAiAgentPurpose> capturePurposes;
        QString voiceId;       // empty: the hub's default voice
        QString dataSourceUrl; // a spreadsheet published as CSV
        QString dataSourceLabel;
        QStringList dataSourceSearchColumns;
        QStringList dataSourceDisplayColumns;

        bool operator==(const Fields &other) const = default;
    };

    // Every default, as an empty object reads.
    RoomAiAgentSettings();
    explicit RoomAiAgentSettings(Fields fields) : _fields(std::move(fields)) { }

    // Texts by their text form, "preset" a text or null; lists of texts drop empty entries;
    // purposes that are not objects are dropped. Missing keys take their defaults; a list,
    // object or preset of another kind fails.
    static RoomAiAgentSettings fromJson(const QJsonObject &json);
    // The body of a save, keys in the hub's order; empty addresses, labels and voice are sent
    // as null, the columns only with a spreadsheet address. Sent as it stands: trimming is the
    // editor's work.
    OrderedJsonObject toRequestJson() const;

    const std::optional<QString> &preset() const { return _fields.preset; }
    const QString &systemPrompt() const { return _fields.systemPrompt; }
    const QString &firstMessage() const { return _fields.firstMessage; }
    const QString &closingMessage() const { return _fields.closingMessage; }
    const QString &language() const { return _fields.language; }
    const QString &knowledgeUrl() const { return _fields.knowledgeUrl; }
    const QStringList &captureFields() const { return _fields.captureFields; }
    const QList<RoomAiAgentPurpose> &capturePurposes() const { return _fields.capturePurposes; }
    const QString &voiceId() const { return _fields.voiceId; }
    const QString &dataSourceUrl() const { return _fields.dataSourceUrl; }
    const QString &dataSourceLabel() const { return _fields.dataSourceLabel; }
    const QStringList &dataSourceSearchColumns() const { return _fields.dataSourceSearchColumns; }
    const QStringList &dataSourceDisplayColumns() const { return _fields.dataSourceDisplayColumns; }

    bool operator==(const RoomAiAgentSettings &other) const = default;

private:
    Fields _fields;
};

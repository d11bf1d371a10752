#pragma once

#include <QJsonObject>
#include <QString>

// A voice the AI agent can speak with, as the hub lists it.
class RoomAiAgentVoice
{
public:
    RoomAiAgentVoice(QString voiceId, QString name, QString previewUrl)
        : _voiceId(std::move(voiceId)), _name(std::move(name)), _previewUrl(std::move(previewUrl))
    { }

    // "voice_id", "name" and "preview_url", each by its text form, "" when missing.
    static RoomAiAgentVoice fromJson(const QJsonObject &json);

    const QString &voiceId() const { return _voiceId; }
    const QString &name() const { return _name; }
    // A short sample of the voice; may be empty.
    const QString &previewUrl() const { return _previewUrl; }

    bool operator==(const RoomAiAgentVoice &other) const = default;

private:
    QString _voiceId;
    QString _name;
    QString _previewUrl;
};

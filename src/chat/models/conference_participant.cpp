/*
 * Reads conference participants from the hub's JSON: fromJson builds one from an object's "name"
 * and "avatar_url", and listFromResponse applies it to each object of a response's participant
 * list.
 */
#include "chat/models/conference_participant.h"

#include "chat/models/chat_json.h"

ConferenceParticipant ConferenceParticipant::fromJson(const QJsonObject &json)
{
    // A missing name becomes empty text, while a missing avatar stays absent.
    return ConferenceParticipant(
            ChatJson::textForm(json, QStringLiteral("name")).value_or(QString()),
            ChatJson::textForm(json, QStringLiteral("avatar_url")));
}

QList<ConferenceParticipant> ConferenceParticipant::listFromResponse(const QJsonObject &body)
{
    QList<ConferenceParticipant> participants;
    for (const QJsonValue &element : body.value(QStringLiteral("participants")).toArray()) {
        if (element.isObject())
            participants.append(fromJson(element.toObject()));
    }
    return participants;
}

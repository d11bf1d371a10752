/*
 * Parses the hub's message JSON into Message values, writes them back in the same shape, and
 * derives copies for the send cycle. fromJson fills a Fields record key by key, using helpers that
 * pick defaults for missing values, and toJson emits the same keys, leaving out the send status
 * and local send id. The composer's optimistic copy comes from asLocalSend and the confirmed one
 * from asSent, while copyWith and withAttachments replace single parts. Each of these returns a
 * new Message and leaves the original untouched. A free helper reads a park slot number from a
 * message's text.
 */
#include "chat/models/message.h"

#include <QJsonArray>

#include "chat/models/chat_json.h"

#include <QRegularExpression>

std::optional<int> parkPickupSlotFromContent(const QString &content)
{
    // Only texts that mention a park are scanned, so "スロット3" alone gives no slot.
    if (!content.contains(QStringLiteral("パーク中")))
        return std::nullopt;
    // The first スロット followed by digits wins: for "スロット2 パーク中 スロット5" the result is 2.
    static const QRegularExpression slot(QStringLiteral("スロット([0-9]+)"));
    const QRegularExpressionMatch match = slot.match(content);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    // toInt fails on a digit run too long for an int, and that gives no slot rather than a wrapped
    // number.
    const int number = match.captured(1).toInt(&ok);
    return ok ? std::optional<int>(number) : std::nullopt;
}

namespace {
// The mentioned user ids; an element that does not parse counts as 0, and every 0 is dropped.
QList<qint64> mentionIdsFrom(const QJsonObject &json)
{
    QList<qint64> ids;
    const QString key = QStringLiteral("mention_user_ids");
    for (const QJsonValue &element : ChatJson::list(json, key).value_or(QJsonArray())) {
        const qint64 id = ChatJson::intOrNumericText(element).value_or(0);
        if (id != 0)
            ids.append(id);
    }
    return ids;
}

QList<Attachment> attachmentsFrom(const QJsonObject &json)
{
    const QString key = QStringLiteral("attachments");
    // A missing or non-list value gives no attachments here, before records ever sees it;
    // reactions are read without such a check.
    if (!json.value(key).isArray())
        return {};
    return ChatJson::records<Attachment>(json, key);
}
} // namespace

Message Message::fromJson(const QJsonObject &json)
{
    Fields fields;
    // A missing id stays absent, as for an optimistic message, and toJson then writes null for it.
    fields.id = ChatJson::intOrNumericText(json, QStringLiteral("id"));
    fields.userId = ChatJson::intOrNumericText(json, QStringLiteral("user_id")).value_or(0);
    fields.content = ChatJson::textForm(json, QStringLiteral("content")).value_or(QString());
    fields.sender = ChatJson::textForm(json, QStringLiteral("sender"))
                            .value_or(QString::fromUtf8(defaultSender));
    fields.senderAvatarUrl = JsonFields::text(json, QStringLiteral("sender_avatar_url"));
    fields.senderType = ChatJson::textForm(json, QStringLiteral("sender_type"))
                                .value_or(QStringLiteral("user"));
    fields.createdAt = ChatJson::textForm(json, QStringLiteral("created_at"));
    fields.attachments = attachmentsFrom(json);
    fields.reactions = ChatJson::records<MessageReaction>(json, QStringLiteral("reactions"));
    // A reply_to that is not an object is ignored, and the message then has no quote.
    const QJsonValue reply = json.value(QStringLiteral("reply_to"));
    if (reply.isObject())
        fields.replyTo = ReplyTo::fromJson(reply.toObject());
    fields.mentionUserIds = mentionIdsFrom(json);
    fields.mentionAll = JsonFields::flag(json, QStringLiteral("mention_all"));
    return Message(std::move(fields));
}

std::optional<int> Message::parkPickupSlot() const
{
    // Only the exact sender type "user" is excluded; system, webhook and any other type go on to
    // the content scan.
    if (_fields.senderType == QLatin1String("user"))
        return std::nullopt;
    return parkPickupSlotFromContent(_fields.content);
}

QJsonObject Message::toJson() const
{
    QJsonArray attachments;
    for (const Attachment &attachment : _fields.attachments)
        attachments.append(attachment.toJson().toObject());
    QJsonArray reactions;
    for (const MessageReaction &reaction : _fields.reactions)
        reactions.append(reaction.toJson());
    QJsonArray mentions;
    for (const qint64 id : _fields.mentionUserIds)
        mentions.append(id);
    // Only id may be written as null; the optional texts and the quote below are added only when
    // present, so fromJson finds them missing again.
    QJsonObject json{{QStringLiteral("id"), _fields.id ? QJsonValue(*_fields.id) : QJsonValue()},
                     {QStringLiteral("user_id"), _fields.userId},
                     {QStringLiteral("content"), _fields.content},
                     {QStringLiteral("sender"), _fields.sender},
                     {QStringLiteral("sender_type"), _fields.senderType},
                     {QStringLiteral("attachments"), attachments},
                     {QStringLiteral("reactions"), reactions},
                     {QStringLiteral("mention_user_ids"), mentions},
                     {QStringLiteral("mention_all"), _fields.mentionAll}};
    if (_fields.createdAt)
        json.insert(QStringLiteral("created_at"), *_fields.createdAt);
    if (_fields.senderAvatarUrl)
        json.insert(QStringLiteral("sender_avatar_url"), *_fields.senderAvatarUrl);
    if (_fields.replyTo)
        json.insert(QStringLiteral("reply_to"), _fields.replyTo->toJson());
    return json;
}

Message Message::asLocalSend(quint64 localSendId, MessageSendStatus status) const
{
    // Every copy helper starts from the whole record, so the id, content and other parts carry
    // over unchanged.
    Fields fields = _fields;
    fields.sendStatus = status;
    fields.localSendId = localSendId;
    return Message(std::move(fields));
}

Message Message::asSent() const
{
    Fields fields = _fields;
    fields.sendStatus = MessageSendStatus::sent;
    // For a sent message with no local id, asLocalSend(7, sending) followed by asSent gives back
    // fields equal to the original.
    fields.localSendId.reset();
    return Message(std::move(fields));
}

Message Message::withAttachments(QList<Attachment> attachments) const
{
    Fields fields = _fields;
    fields.attachments = std::move(attachments);
    return Message(std::move(fields));
}

Message Message::copyWith(std::optional<QList<MessageReaction>> reactions,
                          std::optional<MessageSendStatus> sendStatus) const
{
    Fields fields = _fields;
    // A list that is present but empty replaces the reactions with none; only nullopt keeps the
    // old ones.
    if (reactions)
        fields.reactions = std::move(*reactions);
    if (sendStatus)
        fields.sendStatus = *sendStatus;
    return Message(std::move(fields));
}

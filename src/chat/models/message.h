#pragma once

#include "chat/models/attachment.h"
#include "chat/models/message_reaction.h"
#include "chat/models/message_send_status.h"
#include "chat/models/reply_to.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// The park slot a system message announces: the number after "スロット" when the content says
// "パーク中"; absent otherwise.
std::optional<int> parkPickupSlotFromContent(const QString &content);

// One chat message as the hub stores it, or an optimistic copy shown while it is sent.
class Message
{
public:
    static constexpr const char *defaultSender = "名無しさん";

    struct Fields
    {
        std::optional<qint64> id; // none for an optimistic message
        qint64 userId = 0;        // the sender's hub user id
        QString content;
        QString sender = QString::fromUtf8(defaultSender);
        std::optional<QString> senderAvatarUrl;
        QString senderType = QStringLiteral("user"); // also "system" and "webhook"
        std::optional<QString> createdAt;            // the hub's time stamp as it came
        QList<Attachment> attachments;
        QList<MessageReaction> reactions;
        std::optional<ReplyTo> replyTo;
        QList<qint64> mentionUserIds;
        bool mentionAll = false;
        MessageSendStatus sendStatus = MessageSendStatus::sent;
        // The composer's number of a send the hub has not confirmed; never in JSON.
        std::optional<quint64> localSendId;

        bool operator==(const Fields &other) const = default;
    };

    explicit Message(Fields fields) : _fields(std::move(fields)) { }

    // Ids as integers or numeric texts; "attachments" that is not a list gives none, while
    // "reactions" and "mention_user_ids" must be lists when present; a "sender_avatar_url"
    // that is neither a text nor null fails. Every parsed message counts as sent.
    static Message fromJson(const QJsonObject &json);
    // The message in the hub's form, as fromJson reads it back (the send status and the local
    // send id are not part of it); for the records the app keeps itself.
    QJsonObject toJson() const;

    const std::optional<qint64> &id() const { return _fields.id; }
    qint64 userId() const { return _fields.userId; }
    const QString &content() const { return _fields.content; }
    const QString &sender() const { return _fields.sender; }
    const std::optional<QString> &senderAvatarUrl() const { return _fields.senderAvatarUrl; }
    const QString &senderType() const { return _fields.senderType; }
    const std::optional<QString> &createdAt() const { return _fields.createdAt; }
    const QList<Attachment> &attachments() const { return _fields.attachments; }
    const QList<MessageReaction> &reactions() const { return _fields.reactions; }
    const std::optional<ReplyTo> &replyTo() const { return _fields.replyTo; }
    const QList<qint64> &mentionUserIds() const { return _fields.mentionUserIds; }
    bool mentionAll() const { return _fields.mentionAll; }
    MessageSendStatus sendStatus() const { return _fields.sendStatus; }
    const std::optional<quint64> &localSendId() const { return _fields.localSendId; }

    bool hasAttachments() const { return !_fields.attachments.isEmpty(); }
    bool isSystem() const { return _fields.senderType == QLatin1String("system"); }
    bool isWebhook() const { return _fields.senderType == QLatin1String("webhook"); }
    // The slot a park announcement names; never for a message a user wrote.
    std::optional<int> parkPickupSlot() const;

    // The same message (its id included) with the given values in place of the old ones.
    Message copyWith(std::optional<QList<MessageReaction>> reactions = std::nullopt,
                     std::optional<MessageSendStatus> sendStatus = std::nullopt) const;

    // The same message with these attachments in place of its own.
    Message withAttachments(QList<Attachment> attachments) const;

    // The message as the hub confirmed it: status sent, no local send id.
    Message asSent() const;
    // The message as the composer shows one of its sends: that status and local send id.
    Message asLocalSend(quint64 localSendId, MessageSendStatus status) const;

    bool operator==(const Message &other) const = default;

private:
    Fields _fields;
};

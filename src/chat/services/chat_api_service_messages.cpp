/*
 * Fetches message pages, and sends, edits, deletes, reacts to and searches messages. Sends go
 * through sendBody, and both sends and edits read the stored message from "data" or else the whole
 * answer. Page fetches and searches share pagedMessagesFrom, which requires the "data" list nested
 * in "messages". Every call accepts 200 or 201 and otherwise throws.
 */
#include "chat/models/chat_json.h"
#include "chat/services/chat_api_service.h"

#include "utils/api_exception.h"
#include "utils/hub_http.h"
#include "utils/ordered_json_object.h"

#include <QJsonArray>
#include <QUrlQuery>

namespace {

QString messagePath(qint64 messageId)
{
    return QStringLiteral("/api/chat/messages/") + QString::number(messageId);
}

// The keys of a send in their fixed order; the optional ones only when set.
OrderedJsonObject sendBody(qint64 roomId, const QString &text,
                           const std::optional<QList<Attachment>> &attachments,
                           std::optional<qint64> replyToMessageId,
                           const MessageSendOptions &options)
{
    // Keys are inserted in the order they go out: room_id, message, attachments, then the optional
    // ones in the order written below.
    OrderedJsonObject body;
    body.insert(QStringLiteral("room_id"), roomId).insert(QStringLiteral("message"), text);
    // sendMessage passes nullopt, so the key is left out. sendMessageWithAttachments passes its
    // list, which is inserted even when it is empty.
    if (attachments)
        body.insert(QStringLiteral("attachments"), toJsonList(*attachments));
    if (replyToMessageId)
        body.insert(QStringLiteral("reply_to_message_id"), *replyToMessageId);
    // notify_now is only ever sent as true; false is expressed by leaving the key out, and
    // mention_all works the same way.
    if (options.notifyNow)
        body.insert(QStringLiteral("notify_now"), true);
    if (options.notifyAt) {
        // The time is converted to local time and written with milliseconds but no zone offset, so
        // the hub receives local clock time.
        body.insert(QStringLiteral("notify_at"),
                    options.notifyAt->toLocalTime().toString(
                            QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")));
    }
    // An empty mention list leaves the key out instead of sending an empty array. The ids go in as
    // JSON numbers in the order given.
    if (!options.mentions.isEmpty()) {
        QJsonArray mentions;
        for (const qint64 userId : options.mentions)
            mentions.append(userId);
        body.insert(QStringLiteral("mentions"), mentions);
    }
    if (options.mentionAll)
        body.insert(QStringLiteral("mention_all"), true);
    return body;
}

// The message a send or an edit answers with: the body's "data", or the whole body.
Message storedMessageFrom(const QJsonObject &body)
{
    // When no object is found under "data", the whole body is parsed as the message, so both
    // answer shapes are accepted.
    return Message::fromJson(JsonFields::object(body, QStringLiteral("data")).value_or(body));
}

// The messages of the list "data" inside the object "messages", both required.
QList<Message> pagedMessagesFrom(const QJsonObject &body)
{
    const std::optional<QJsonObject> messages =
            JsonFields::object(body, QStringLiteral("messages"));
    // A missing "messages" object throws the same kind of type error as a wrong-shaped body,
    // rather than giving an empty page.
    if (!messages)
        throw JsonFields::typeError(QStringLiteral("messages"), "an object");
    return ChatJson::requiredRecords<Message>(*messages, QStringLiteral("data"));
}

// A form query component: percent-encoded, with a blank as "+".
QString formEncoded(const QString &text)
{
    QByteArray encoded = QUrl::toPercentEncoding(text);
    // Only %20 is rewritten. A literal "+" was already encoded as %2B, so it stays distinct from a
    // blank: "a+b c" becomes "a%2Bb+c".
    encoded.replace("%20", "+");
    return QString::fromLatin1(encoded);
}

} // namespace

QCoro::Task<MessagesPage> ChatApiService::fetchMessagesPage(qint64 roomId, int page)
{
    QUrlQuery query;
    // The page number is not checked, so 0 or a negative page is sent as given.
    query.addQueryItem(QStringLiteral("per_page"), QString::number(messagePageSize));
    query.addQueryItem(QStringLiteral("page"), QString::number(page));
    const HubResponse response =
            co_await _getQuery(_roomPath(roomId) + QStringLiteral("/messages"), query);
    ApiException::requireStatus(response, 200, 201);
    const QJsonObject body = _bodyObject(response);
    MessagesPage result;
    result.messages = pagedMessagesFrom(body);
    // A missing or non-object storage_quota leaves storageQuota unset instead of failing the page.
    const QJsonValue quota = body.value(QStringLiteral("storage_quota"));
    if (quota.isObject())
        result.storageQuota = StorageQuota::fromJson(quota.toObject());
    co_return result;
}

QCoro::Task<QList<Message>> ChatApiService::fetchMessages(qint64 roomId, int page)
{
    // Delegates to fetchMessagesPage so both calls share one request and the same checks; only the
    // storage quota is dropped.
    const MessagesPage result = co_await fetchMessagesPage(roomId, page);
    co_return result.messages;
}

QCoro::Task<Message> ChatApiService::sendMessage(qint64 roomId, QString text,
                                                 std::optional<qint64> replyToMessageId,
                                                 MessageSendOptions options)
{
    const OrderedJsonObject body = sendBody(roomId, text, std::nullopt, replyToMessageId, options);
    const HubResponse response = co_await _send("POST", QStringLiteral("/api/chat/send"), body);
    ApiException::requireStatus(response, 200, 201);
    co_return storedMessageFrom(_bodyObject(response));
}

QCoro::Task<Message> ChatApiService::sendMessageWithAttachments(
        qint64 roomId, QString text, QList<Attachment> attachments,
        std::optional<qint64> replyToMessageId, MessageSendOptions options)
{
    const OrderedJsonObject body = sendBody(roomId, text, attachments, replyToMessageId, options);
    const HubResponse response = co_await _send("POST", QStringLiteral("/api/chat/send"), body);
    ApiException::requireStatus(response, 200, 201);
    co_return storedMessageFrom(_bodyObject(response));
}

QCoro::Task<Message> ChatApiService::updateMessage(qint64 messageId, QString content,
                                                   QList<Attachment> attachments)
{
    OrderedJsonObject body;
    body.insert(QStringLiteral("content"), content)
            .insert(QStringLiteral("attachments"), toJsonList(attachments));
    const HubResponse response = co_await _send("PUT", messagePath(messageId), body);
    ApiException::requireStatus(response, 200, 201);
    co_return storedMessageFrom(_bodyObject(response));
}

QCoro::Task<> ChatApiService::deleteMessage(qint64 messageId)
{
    const HubResponse response = co_await _delete(messagePath(messageId));
    ApiException::requireStatus(response, 200, 201);
}

QCoro::Task<QList<MessageReaction>> ChatApiService::toggleReaction(QString emoji, qint64 messageId)
{
    OrderedJsonObject body;
    // The emoji is trimmed before sending, so " a" and "a" toggle the same reaction.
    body.insert(QStringLiteral("emoji"), emoji.trimmed());
    const QString path = QStringLiteral("/api/messages/") + QString::number(messageId)
            + QStringLiteral("/reactions/toggle");
    const HubResponse response = co_await _send("POST", path, body);
    ApiException::requireStatus(response, 200, 201);
    co_return ChatJson::records<MessageReaction>(_bodyObject(response),
                                                 QStringLiteral("reactions"));
}

QCoro::Task<QList<Message>> ChatApiService::searchMessages(qint64 roomId, QString query)
{
    QUrl url = HubHttp::url(_roomPath(roomId) + QStringLiteral("/messages/search"));
    // The query is written by hand instead of with QUrlQuery so that a blank becomes "+". per_page
    // and page are literals, 50 and 1, so only the first page of results is fetched.
    url.setQuery(QStringLiteral("q=") + formEncoded(query) + QStringLiteral("&per_page=50&page=1"),
                 QUrl::StrictMode);
    const HubResponse response = co_await _getUrl(url);
    ApiException::requireStatus(response, 200, 201);
    co_return pagedMessagesFrom(_bodyObject(response));
}

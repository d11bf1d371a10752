/*
 * Checks how Message reads the hub's JSON, that a parsed message survives fromJson(toJson()), how
 * the park pickup slot is taken from a message's content, what copyWith keeps, and Attachment's
 * JSON form. fieldsOf flattens a Message into named texts. Nested attachments, reactions and the
 * reply are each joined with "|", and lists are shown as bracketed, comma-separated texts, so
 * table rows can compare them through RecordFields::check. Every row that is expected to parse is
 * also read back from the message's own toJson and compared whole.
 */
#include "chat/models/message.h"

#include "record_fields.h"
#include "support/test_registry.h"

#include <QJsonDocument>
#include <QTest>

using RecordFields::shown;

namespace {

// The url is shown as it is, since it is never optional. path, name, size and type go through
// shown, so an attachment with only an empty url reads "|none|none|none|none".
QString shownAttachment(const Attachment &a)
{
    return QStringList{a.url(), shown(a.path()), shown(a.name()), shown(a.size()), shown(a.type())}
            .join(QLatin1Char('|'));
}

// Renders a reaction as emoji|count|reactedByMe|users, with the users shown as a bracketed list.
QString shownReaction(const MessageReaction &r)
{
    return QStringList{r.emoji(), shown(r.count()), shown(r.reactedByMe()), shown(r.users())}.join(
            QLatin1Char('|'));
}

// Lists are flattened item by item. A present reply renders as deleted|sender|preview, and an
// absent one as "none". sendStatus goes through messageSendStatusText, whose text takes the form
// "MessageSendStatus.<name>".
RecordFields::Fields fieldsOf(const Message &m)
{
    QStringList attachments;
    for (const Attachment &attachment : m.attachments())
        attachments.append(shownAttachment(attachment));
    QStringList reactions;
    for (const MessageReaction &reaction : m.reactions())
        reactions.append(shownReaction(reaction));
    const std::optional<ReplyTo> &reply = m.replyTo();
    return {
            {"id", shown(m.id())},
            {"userId", shown(m.userId())},
            {"content", m.content()},
            {"sender", m.sender()},
            {"senderAvatarUrl", shown(m.senderAvatarUrl())},
            {"senderType", m.senderType()},
            {"createdAt", shown(m.createdAt())},
            {"attachments", shown(attachments)},
            {"reactions", shown(reactions)},
            {"replyTo",
             reply ? QStringList{shown(reply->deleted()), shown(reply->sender()),
                                 shown(reply->contentPreview())}
                             .join(QLatin1Char('|'))
                   : QStringLiteral("none")},
            {"mentionUserIds", shown(m.mentionUserIds())},
            {"mentionAll", shown(m.mentionAll())},
            {"sendStatus", messageSendStatusText(m.sendStatus())},
            {"hasAttachments", shown(m.hasAttachments())},
            {"isSystem", shown(m.isSystem())},
            {"isWebhook", shown(m.isWebhook())},
            {"parkPickupSlot", shown(m.parkPickupSlot())},
    };
}

} // namespace

class MessageTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsTheHubsMessage_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("expected"); // "fails": the parse throws

        // Ids are accepted as numbers or as numeric text, unlike ChatRoom where text ids make the
        // parse throw.
        QTest::newRow("ids as numeric texts")
                << QByteArray(R"({"id":"42","user_id":"7"})") << "id=42;userId=7";
        QTest::newRow("ids as numbers") << QByteArray(R"({"id":5,"user_id":9})") << "id=5;userId=9";
        // Text that is not a number does not throw: the id becomes absent and the user id becomes
        // 0.
        QTest::newRow("id that is no number")
                << QByteArray(R"({"id":"abc","user_id":"x"})") << "id=none;userId=0";
        // A fractional id becomes absent; it is not truncated.
        QTest::newRow("fractional id") << QByteArray(R"({"id":2.5})") << "id=none";
        // With an empty object, the sender takes the fixed fallback name, senderType is "user" and
        // the send status is sent.
        QTest::newRow("empty object: every default")
                << QByteArray("{}")
                << "id=none;userId=0;content=;sender=名無しさん;senderAvatarUrl=none;"
                   "senderType=user;createdAt=none;attachments=[];reactions=[];replyTo=none;"
                   "mentionUserIds=[];mentionAll=false;sendStatus=MessageSendStatus.sent;"
                   "hasAttachments=false;isSystem=false;isWebhook=false;parkPickupSlot=none";
        // A non-text content such as 12 is read by its text form.
        QTest::newRow("texts by their text form")
                << QByteArray(
                           R"({"content":12,"sender":"佐藤","created_at":"2024-05-01 10:00:00"})")
                << "content=12;sender=佐藤;createdAt=2024-05-01 10:00:00";
        QTest::newRow("avatar URL text")
                << QByteArray(R"({"sender_avatar_url":"/a/3.png"})") << "senderAvatarUrl=/a/3.png";
        QTest::newRow("avatar URL null")
                << QByteArray(R"({"sender_avatar_url":null})") << "senderAvatarUrl=none";
        // The avatar URL accepts text or null, but a number makes the whole parse throw.
        QTest::newRow("avatar URL number") << QByteArray(R"({"sender_avatar_url":3})") << "fails";
        // Numbers and numeric text are kept, while non-numeric text and 0 are dropped, so
        // [3,"5","x",0] becomes [3,5]. A value that is not a list makes the parse throw.
        QTest::newRow("mention ids filtered")
                << QByteArray(R"({"mention_user_ids":[3,"5","x",0],"mention_all":true})")
                << "mentionUserIds=[3,5];mentionAll=true";
        QTest::newRow("mention ids not a list")
                << QByteArray(R"({"mention_user_ids":{"a":3}})") << "fails";
        // mentionAll is set only by a JSON true, never by text.
        QTest::newRow("mention_all as text")
                << QByteArray(R"({"mention_all":"true"})") << "mentionAll=false";
        // A size given as numeric text is read as a number, and hasAttachments turns true once the
        // list has an item.
        QTest::newRow("attachment read")
                << QByteArray(R"({"attachments":[{"url":"/s/a.pdf","path":"chat/1/a.pdf",)"
                              R"("name":"見積書.pdf","size":"2048","type":"pdf"}]})")
                << "attachments=[/s/a.pdf|chat/1/a.pdf|見積書.pdf|2048|pdf];hasAttachments=true";
        // A size that is not numeric reads as absent, and a missing url reads as empty text.
        QTest::newRow("attachment defaults") << QByteArray(R"({"attachments":[{"size":"big"}]})")
                                             << "attachments=[|none|none|none|none]";
        // An attachments object is ignored rather than read, but a list item that is not an object
        // makes the parse throw.
        QTest::newRow("attachments as an object")
                << QByteArray(R"({"attachments":{"0":{"url":"/s/a.png"}}})")
                << "attachments=[];hasAttachments=false";
        QTest::newRow("attachment that is no object")
                << QByteArray(R"({"attachments":["/s/a.png"]})") << "fails";
        // A count given as text is read, and each user entry is kept by its text form, so 5 shows
        // as "5".
        QTest::newRow("reactions read")
                << QByteArray(R"({"reactions":[{"emoji":"👍","count":"3","reacted_by_me":true,)"
                              R"("users":["山田",5]}]})")
                << "reactions=[👍|3|true|[山田,5]]";
        // A fractional count becomes 0, and reacted_by_me is set only by a JSON true.
        QTest::newRow("reaction with a fractional count")
                << QByteArray(R"({"reactions":[{"count":2.5,"reacted_by_me":1}]})")
                << "reactions=[|0|false|[]]";
        // Null reactions give an empty list; a reactions object, or reaction users given as an
        // object, make the parse throw.
        QTest::newRow("reactions null") << QByteArray(R"({"reactions":null})") << "reactions=[]";
        QTest::newRow("reactions as an object")
                << QByteArray(R"({"reactions":{"emoji":"👍"}})") << "fails";
        QTest::newRow("reaction users as an object")
                << QByteArray(R"({"reactions":[{"users":{"a":1}}]})") << "fails";
        QTest::newRow("reply quoted") << QByteArray(
                R"({"reply_to":{"deleted":true,"sender":"佐藤","content_preview":"資料"}})")
                                      << "replyTo=true|佐藤|資料";
        // A reply that is not an object reads as no reply rather than failing.
        QTest::newRow("reply that is no object")
                << QByteArray(R"({"reply_to":"301"})") << "replyTo=none";
        // A pickup slot is read only from a system message; the same content sent by a user gives
        // no slot.
        QTest::newRow("system park announcement")
                << QByteArray(R"({"sender_type":"system","content":"パーク中…スロット701"})")
                << "isSystem=true;isWebhook=false;parkPickupSlot=701";
        QTest::newRow("user writing about a park")
                << QByteArray(R"({"content":"パーク中…スロット701"})") << "parkPickupSlot=none";
        QTest::newRow("webhook") << QByteArray(R"({"sender_type":"webhook","sender":"監視"})")
                                 << "isWebhook=true;isSystem=false;sender=監視";
    }

    // After the field check, each row that parses must also round-trip unchanged through toJson
    // and fromJson.
    void readsTheHubsMessage()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, expected);
        const QString mismatch = RecordFields::check<Message>(json, expected, fieldsOf);
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
        // The form the app keeps a message in (an unsettled send's) reads back as the same.
        if (expected != QLatin1String("fails")) {
            // check does not hand back the record it parsed, so the message is parsed again here.
            const Message read = Message::fromJson(QJsonDocument::fromJson(json).object());
            // Message's own equality must hold across the round trip.
            QCOMPARE(Message::fromJson(read.toJson()), read);
        }
    }

    void parkSlotFromContent_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<std::optional<int>>("slot");
        // The slot is read only when the parking marker appears and the slot word is followed by
        // ASCII digits. The marker need not sit next to the slot word, and only the first slot is
        // taken.
        QTest::newRow("parked") << "通話をパーク中…スロット701" << std::optional<int>(701);
        QTest::newRow("first slot") << "パーク中 スロット12 スロット34" << std::optional<int>(12);
        QTest::newRow("slot without parking") << "スロット701" << std::optional<int>();
        QTest::newRow("parking without slot") << "パーク中です" << std::optional<int>();
        // Full-width digits do not count. A number beyond int range gives no slot rather than a
        // wrapped value.
        QTest::newRow("full-width digits") << "パーク中…スロット７０１" << std::optional<int>();
        QTest::newRow("slot beyond int") << "パーク中…スロット99999999999" << std::optional<int>();
    }

    void parkSlotFromContent()
    {
        QFETCH(QString, content);
        QFETCH(std::optional<int>, slot);
        QCOMPARE(parkPickupSlotFromContent(content), slot);
    }

    // An optimistic message confirmed or re-counted keeps everything else, its id included.
    void copyKeepsWhatItIsNotGiven()
    {
        Message::Fields fields;
        fields.id = 301;
        fields.userId = 3;
        fields.content = QStringLiteral("お疲れさまです");
        fields.sendStatus = MessageSendStatus::sending;
        const Message original(fields);
        const QList<MessageReaction> reactions{
                MessageReaction(QStringLiteral("👍"), 2, true, {QStringLiteral("山田")})};

        // Passing only reactions replaces them, while the sending status, the content and the id
        // stay the same.
        const Message counted = original.copyWith(reactions);
        QCOMPARE(counted.reactions(), reactions);
        QCOMPARE(counted.sendStatus(), MessageSendStatus::sending);
        QCOMPARE(counted.id(), std::optional<qint64>(301));

        // std::nullopt for the reactions keeps the reactions already set, while the status changes
        // to sent.
        const Message sent = counted.copyWith(std::nullopt, MessageSendStatus::sent);
        QCOMPARE(sent.sendStatus(), MessageSendStatus::sent);
        QCOMPARE(sent.reactions(), reactions);
        QCOMPARE(sent.content(), original.content());
        QCOMPARE(messageSendStatusText(MessageSendStatus::sending),
                 QStringLiteral("MessageSendStatus.sending"));
    }

    // The form a send carries: every key in a fixed order, null for what the file lacks.
    void attachmentToJson()
    {
        // The compared bytes fix the key order as url, path, name, size, type.
        const Attachment full(QStringLiteral("/storage/chat/12/a.pdf"),
                              QStringLiteral("chat/12/a.pdf"), QStringLiteral("見積書.pdf"), 2048,
                              QStringLiteral("pdf"));
        QCOMPARE(full.toJson().toJson(),
                 QByteArray(R"({"url":"/storage/chat/12/a.pdf","path":"chat/12/a.pdf",)"
                            R"("name":"見積書.pdf","size":2048,"type":"pdf"})"));
        // An attachment with nothing in it still writes every key: an empty url and null for each
        // of the others.
        const Attachment bare(QString(), std::nullopt, std::nullopt, std::nullopt, std::nullopt);
        QCOMPARE(bare.toJson().toJson(),
                 QByteArray(R"({"url":"","path":null,"name":null,"size":null,"type":null})"));
        // Reading the written form back yields an equal Attachment.
        QCOMPARE(Attachment::fromJson(full.toJson().toObject()), full);
    }
};

TAMSEL_TEST(MessageTest)
#include "message_test.moc"

/*
 * Checks parseIncomingMessage, which finds the message object inside a realtime frame however the
 * server wrapped it. It also checks PusherFrames::channelOf, which reads the frame's channel name.
 * frame builds a message.sent event on a private room channel around any data value. jsonText
 * turns an object into compact JSON text, so rows can nest the text and object forms. Rows
 * expecting id 0 expect no message at all.
 */
#include "support/test_registry.h"

#include "chat/realtime/incoming_message.h"
#include "chat/realtime/pusher_frames.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

namespace {

// Builds a message with id 42 by default; the parameter lets a caller put any JSON value in the
// id.
QJsonObject messageJson(const QJsonValue &id = 42)
{
    return QJsonObject{{"id", id},
                       {"user_id", 8},
                       {"content", "会議室を予約しました"},
                       {"sender", "高橋"},
                       {"created_at", "2024-05-01T10:15:00.000000Z"}};
}

QString jsonText(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QJsonObject frame(const QJsonValue &data)
{
    return QJsonObject{
            {"event", "message.sent"}, {"channel", "private-chat.room-12"}, {"data", data}};
}

} // namespace

// Needed so that std::optional<QString> can serve as a QTest data column.
Q_DECLARE_METATYPE(std::optional<QString>)

// What a room channel's message frame carries, in the shapes the server writes it.
class IncomingMessageTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void unwrapsThePayload_data()
    {
        QTest::addColumn<QJsonObject>("frame");
        QTest::addColumn<qint64>("id"); // 0: no message

        const QJsonObject message = messageJson();
        const QJsonObject wrapped{{"data", message}};
        // The message may come as JSON text or as an object, under zero, one or two data
        // envelopes, and each envelope may itself be text; every one of these forms gives the same
        // message.
        QTest::newRow("JSON text") << frame(jsonText(message)) << qint64(42);
        QTest::newRow("object") << frame(message) << qint64(42);
        QTest::newRow("JSON text of the message under data")
                << frame(jsonText(wrapped)) << qint64(42);
        QTest::newRow("under data twice") << frame(QJsonObject{{"data", wrapped}}) << qint64(42);
        QTest::newRow("a JSON text under data")
                << frame(QJsonObject{{"data", jsonText(message)}}) << qint64(42);
        QTest::newRow("a JSON text under data, then data again")
                << frame(QJsonObject{{"data", jsonText(wrapped)}}) << qint64(42);
        // A null data key is not unwrapped: the object holding it is read as the message, so its
        // own id 5 comes through.
        QTest::newRow("a null data is no envelope")
                << frame(QJsonObject{{"data", QJsonValue::Null}, {"id", 5}}) << qint64(5);
        // Without data, or with data that is a list, non-JSON text or a number, the result is
        // empty rather than an exception.
        QTest::newRow("no data") << QJsonObject{{"event", "message.sent"}} << qint64(0);
        QTest::newRow("a list") << frame(QJsonArray{message}) << qint64(0);
        QTest::newRow("a text that is not JSON") << frame("{not json") << qint64(0);
        QTest::newRow("a number") << frame(7) << qint64(0);
        // One mistyped field, here a number for sender_avatar_url, rejects the whole message.
        QJsonObject mistyped = message;
        mistyped.insert("sender_avatar_url", 3);
        QTest::newRow("a field of the wrong type") << frame(mistyped) << qint64(0);
    }

    void unwrapsThePayload()
    {
        QFETCH(QJsonObject, frame);
        QFETCH(qint64, id);
        const std::optional<Message> parsed = parseIncomingMessage(frame);
        QCOMPARE(parsed.has_value(), id != 0);
        if (!parsed)
            return;
        QCOMPARE(parsed->id(), std::optional<qint64>(id));
        // Only the id-42 rows carry the full sample message, so only they check the content and
        // the user.
        if (id == 42) {
            QCOMPARE(parsed->content(), QStringLiteral("会議室を予約しました"));
            QCOMPARE(parsed->userId(), 8);
        }
    }

    // A message without an id still reads; what to do with it is the screen's.
    void readsAMessageWithoutAnId()
    {
        QJsonObject message = messageJson();
        message.remove("id");
        const std::optional<Message> parsed = parseIncomingMessage(frame(jsonText(message)));
        QVERIFY(parsed);
        // The id is optional and comes back empty, while the other fields still read.
        QVERIFY(!parsed->id());
        QCOMPARE(parsed->sender(), QStringLiteral("高橋"));
    }

    void channelOfAFrame_data()
    {
        QTest::addColumn<QJsonObject>("frame");
        QTest::addColumn<std::optional<QString>>("channel");
        QTest::newRow("channel event")
                << frame(QJsonObject()) << std::optional<QString>("private-chat.room-12");
        // A frame with no channel key, or with a channel that is not text, has no channel.
        QTest::newRow("protocol frame") << QJsonObject{{"event", "pusher:connection_established"}}
                                        << std::optional<QString>();
        QTest::newRow("not a text") << QJsonObject{{"event", "message.sent"}, {"channel", 12}}
                                    << std::optional<QString>();
    }

    void channelOfAFrame()
    {
        QFETCH(QJsonObject, frame);
        QFETCH(std::optional<QString>, channel);
        QCOMPARE(PusherFrames::channelOf(frame), channel);
    }
};

TAMSEL_TEST(IncomingMessageTest)
#include "incoming_message_test.moc"

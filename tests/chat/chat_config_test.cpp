/*
 * Checks ChatConfig's static helpers: the private channel name for a room id, which event names
 * count as call events or call failures, and the label taken from a call-failure payload. The
 * label test is data-driven, and each table row is fetched by column name with QFETCH.
 */
#include "support/test_registry.h"

#include "chat/chat_config.h"

#include <QJsonObject>
#include <QTest>

class ChatConfigTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void roomChannelAndCallEvents()
    {
        QCOMPARE(ChatConfig::roomChannel(5), "private-chat.room-5");
        // 9007199254740993 is 2^53 + 1, which a double cannot hold exactly, so this row checks
        // that every digit of a large id reaches the channel name.
        QCOMPARE(ChatConfig::roomChannel(9007199254740993), "private-chat.room-9007199254740993");
        QVERIFY(ChatConfig::isRoomCallEvent("room.call.started"));
        QVERIFY(ChatConfig::isRoomCallEvent("room.call.ended"));
        // The two predicates split the names, so "room.call.failed" answers only to
        // isRoomCallFailedEvent.
        QVERIFY(!ChatConfig::isRoomCallEvent("room.call.failed"));
        QVERIFY(ChatConfig::isRoomCallFailedEvent("room.call.failed"));
        QVERIFY(!ChatConfig::isRoomCallFailedEvent("room.call.started"));
    }

    // The label is taken from the payload or its inner "data" object, trimmed of any Unicode
    // blank; anything else gives the fixed text.
    void roomCallFailureLabel_data()
    {
        QTest::addColumn<QJsonValue>("data");
        QTest::addColumn<QString>("label");
        const QString fallback = "相手先に接続できませんでした。";
        // The payload may arrive as JSON text rather than an object; the text is parsed, its
        // "data" object searched and ASCII spaces trimmed.
        QTest::newRow("inner data in a JSON text")
                << QJsonValue(R"({"data":{"reason_label":"  話し中 "}})") << "話し中";
        QTest::newRow("wide blanks")
                << QJsonValue(QJsonObject{{"reason_label", "\u3000応答なし\u3000"}}) << "応答なし";
        QTest::newRow("object") << QJsonValue(
                QJsonObject{{"data", QJsonObject{{"reason_label", "番号が使われていません"}}}})
                                << "番号が使われていません";
        QTest::newRow("blank") << QJsonValue(R"({"reason_label":"   "})") << fallback;
        // A number where text is expected falls back rather than becoming "3".
        QTest::newRow("not a text") << QJsonValue(R"({"reason_label":3})") << fallback;
        QTest::newRow("not JSON") << QJsonValue("{reason_label") << fallback;
        QTest::newRow("a list") << QJsonValue("[\"話し中\"]") << fallback;
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << fallback;
    }

    void roomCallFailureLabel()
    {
        QFETCH(QJsonValue, data);
        QFETCH(QString, label);
        QCOMPARE(ChatConfig::roomCallFailureLabel(data), label);
    }
};

TAMSEL_TEST(ChatConfigTest)
#include "chat_config_test.moc"

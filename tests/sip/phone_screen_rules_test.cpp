/*
 * Checks the phone screen's rule functions directly, with literal inputs and expected outputs and
 * no screen or call behind them. The call label is driven from a data table, while peer names,
 * number handling and the default calling room are each checked inline against fixed values.
 */
#include "support/test_registry.h"

#include "sip/phone_screen_rules.h"

#include <QTest>

// Needed so CallState can be a column type in callLabel_data and be read back with QFETCH.
Q_DECLARE_METATYPE(CallState)

namespace {

// Every room built here has hasPhoneNumber set, so the rooms differ only by id and name when
// passed to resolveDefaultFromRoom.
ChatRoom room(qint64 id, const QString &name)
{
    ChatRoom::Fields fields;
    fields.id = id;
    fields.name = name;
    fields.hasPhoneNumber = true;
    return ChatRoom(fields);
}

} // namespace

class PhoneScreenRulesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The duration has minutes and seconds but no hour field: 65 s reads 01:05 and 3600 s reads
    // 60:00. Answering while still ringing gives a different label from plain ringing, and
    // CallState::none gives an empty label.
    void callLabel_data()
    {
        QTest::addColumn<bool>("answering");
        QTest::addColumn<bool>("onHold");
        QTest::addColumn<int>("seconds");
        QTest::addColumn<CallState>("state");
        QTest::addColumn<QString>("label");
        QTest::newRow("answering") << true << false << 0 << CallState::ringing << "接続中...";
        QTest::newRow("answered") << true << false << 7 << CallState::confirmed << "通話中 00:07";
        QTest::newRow("calling") << false << false << 0 << CallState::calling << "発信中...";
        QTest::newRow("ringing") << false << false << 0 << CallState::ringing << "呼び出し中...";
        QTest::newRow("ended") << false << false << 0 << CallState::ended << "通話終了";
        QTest::newRow("failed") << false << false << 0 << CallState::failed << "接続失敗";
        QTest::newRow("held") << false << true << 65 << CallState::confirmed << "保留中 01:05";
        QTest::newRow("an hour") << false << false << 3600 << CallState::confirmed
                                 << "通話中 60:00";
        QTest::newRow("none") << false << false << 0 << CallState::none << "";
    }

    void callLabel()
    {
        QFETCH(bool, answering);
        QFETCH(bool, onHold);
        QFETCH(int, seconds);
        QFETCH(CallState, state);
        QFETCH(QString, label);
        // The formatter is passed in as a function, so the label text and the duration format are
        // checked together.
        QCOMPARE(activeCallLabel(&formatActiveCallDuration, answering, onHold, seconds, state),
                 label);
    }

    // A quoted display name in the SIP address wins. Otherwise the fourth argument is used only
    // when the third is true and it is not empty, else the number. The last check expects the
    // direction controls U+202E and U+2066 stripped.
    void peerName()
    {
        QCOMPARE(activeCallPeerName("\"山田 花子\" <sip:201@pbx.example.jp>", "", false, ""),
                 QStringLiteral("山田 花子"));
        QCOMPARE(activeCallPeerName("", "9012", true, "営業部"), QStringLiteral("営業部"));
        QCOMPARE(activeCallPeerName("", "9012", true, ""), QStringLiteral("9012"));
        QCOMPARE(activeCallPeerName("", "0312345678", false, "営業部"),
                 QStringLiteral("0312345678"));
        // A number called back from the history is the caller's text.
        QCOMPARE(activeCallPeerName("", QString::fromUtf8("03\u202E12\u2066"), false, ""),
                 QStringLiteral("0312"));
    }

    // Masking keeps the last three digits after an ellipsis but leaves a three-digit extension
    // whole. Filtering keeps only digits, plus, star and hash, and text with none of them gives a
    // null string. Full-width digits and a plus prefix are not domestic.
    void numberRules()
    {
        QCOMPARE(maskedNumber("0312345678"), QStringLiteral("…678"));
        QCOMPARE(maskedNumber("201"), QStringLiteral("201"));
        QVERIFY(isRoomDirectDial("*812#0312345678"));
        QVERIFY(!isRoomDirectDial("*8#0312345678"));
        QVERIFY(!isRoomDirectDial("0312345678"));
        QCOMPARE(dialableCharacters("+81 (3) 1234-5678 内線*2#"),
                 QStringLiteral("+81312345678*2#"));
        QCOMPARE(dialableCharacters("なし"), QString());
        QVERIFY(isDomesticNumber("0312345678"));
        QVERIFY(isDomesticNumber("09012345678"));
        QVERIFY(!isDomesticNumber("031234567"));
        QVERIFY(!isDomesticNumber("+81312345678"));
        QVERIFY(!isDomesticNumber("１０３１２３４５６７８"));
        QCOMPARE(dialEditingBase("*812#0312345678", "0312345678"), QStringLiteral("0312345678"));
        QCOMPARE(dialEditingBase("201", ""), QStringLiteral("201"));
    }

    // An empty list gives nothing even with a saved room. No saved room, or a saved id missing
    // from the list (99), falls back to the first room, id 12.
    void defaultFromRoom()
    {
        const QList<ChatRoom> rooms = {room(12, "営業部"), room(13, "総務")};
        QVERIFY(!resolveDefaultFromRoom({}, room(12, "営業部")));
        QCOMPARE(resolveDefaultFromRoom(rooms, std::nullopt)->id(), 12);
        QCOMPARE(resolveDefaultFromRoom(rooms, room(13, "総務"))->id(), 13);
        QCOMPARE(resolveDefaultFromRoom(rooms, room(99, "旧ルーム"))->id(), 12);
    }
};

TAMSEL_TEST(PhoneScreenRulesTest)
#include "phone_screen_rules_test.moc"

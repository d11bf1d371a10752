/*
 * Checks how two room-settings records are read from JSON, one strictly and one tolerantly. Each
 * data row pairs a JSON body with an expected string of semicolon-joined name=value pairs, or
 * "fails" when the parse must throw. The test slots hand both to RecordFields::check, together
 * with a function that renders the parsed record as named fields. They then fail with whatever
 * mismatch text check returns. Rows list only the fields they pin, so a row can leave other fields
 * unchecked.
 */
#include "chat/models/chat_webhook.h"
#include "chat/models/room_phone_number_info.h"

#include "record_fields.h"
#include "support/test_registry.h"

#include <QTest>

using RecordFields::shown;

namespace {

// Renders every number-state accessor under a short key; the key "yearly" stands for
// phoneNumberYearlyEnabled. Optional values go through shown, which the expectations show printing
// an empty value as none.
RecordFields::Fields numberFields(const RoomPhoneNumberInfo &n)
{
    return {{"phoneNumber", shown(n.phoneNumber())},
            {"requestStatus", shown(n.requestStatus())},
            {"isPending", shown(n.isPending())},
            {"faxNumber", shown(n.faxNumber())},
            {"isFaxPending", shown(n.isFaxPending())},
            {"canRequestFax", shown(n.canRequestFax())},
            {"isOrgAdmin", shown(n.isOrgAdmin())},
            {"yearly", shown(n.phoneNumberYearlyEnabled())}};
}

RecordFields::Fields webhookFields(const ChatWebhook &w)
{
    // url is passed as it is rather than through shown, so an absent or null url appears as an
    // empty value ("url=") while the other empty texts appear as none.
    return {{"id", shown(w.id())},
            {"name", shown(w.name())},
            {"url", w.url()},
            {"masked", shown(w.masked())},
            {"lastUsedAt", shown(w.lastUsedAt())}};
}

} // namespace

// A room's number state, read strictly, and its webhooks, read tolerantly.
class RoomSettingsRecordsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsTheNumberState_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("expected"); // "fails": the parse throws

        // An empty object gives no number, no request and every flag false.
        QTest::newRow("nothing yet")
                << QByteArray("{}")
                << "phoneNumber=none;requestStatus=none;isPending=false;faxNumber=none;"
                   "isFaxPending=false;canRequestFax=false;isOrgAdmin=false;yearly=false";
        // requestStatus is deliberately not listed in this row, and the pending fax status alone
        // is what sets isFaxPending.
        QTest::newRow("assigned number, fax under review")
                << QByteArray(R"({"phone_number":"0501234567","request":{"status":"approved"},)"
                              R"("fax_request":{"status":"pending","reject_reason":null},)"
                              R"("can_request":false,"can_request_fax":true,"is_org_admin":true,)"
                              R"("phone_number_yearly_enabled":true})")
                << "phoneNumber=0501234567;isPending=false;isFaxPending=true;canRequestFax=true;"
                   "isOrgAdmin=true;yearly=true";
        QTest::newRow("telephone request under review")
                << QByteArray(R"({"request":{"status":"pending"},"fax_request":null})")
                << "requestStatus=pending;isPending=true;isFaxPending=false";
        // A rejected status is still reported as its status text, but it does not count as
        // pending.
        QTest::newRow("rejected request counts as none")
                << QByteArray(R"({"request":{"status":"rejected","reject_reason":"書類不備"}})")
                << "requestStatus=rejected;isPending=false";
        // From here each row holds one value of the wrong JSON type, and the strict reader refuses
        // the whole body; even can_request and reject_reason, which no rendered field shows, are
        // type-checked.
        QTest::newRow("number as a number")
                << QByteArray(R"({"phone_number":501234567})") << "fails";
        QTest::newRow("flag as a text") << QByteArray(R"({"is_org_admin":"true"})") << "fails";
        QTest::newRow("request as a text") << QByteArray(R"({"request":"pending"})") << "fails";
        QTest::newRow("status as a number")
                << QByteArray(R"({"fax_request":{"status":1}})") << "fails";
        QTest::newRow("reject reason as a number")
                << QByteArray(R"({"request":{"status":"rejected","reject_reason":3}})") << "fails";
        QTest::newRow("unused flag as a text") << QByteArray(R"({"can_request":"yes"})") << "fails";
    }

    void readsTheNumberState()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, expected);
        const QString mismatch =
                RecordFields::check<RoomPhoneNumberInfo>(json, expected, numberFields);
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    }

    void readsAWebhook_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("expected");

        // Extra keys such as room_id, icon, token and created_at are ignored, and last_used_at is
        // kept as the server's text rather than reparsed as a date.
        QTest::newRow("as the hub lists it")
                << QByteArray(R"({"id":501,"room_id":12,"name":"着信通知","icon":null,)"
                              R"("url":"https://hub.example.jp/api/webhooks/incoming/501/whk",)"
                              R"("token":"whk","masked":false,"last_used_at":"2024-05-01 10:15",)"
                              R"("created_at":"2024-04-01T09:00:00.000000Z"})")
                << "id=501;name=着信通知;url=https://hub.example.jp/api/webhooks/incoming/501/whk;"
                   "masked=false;lastUsedAt=2024-05-01 10:15";
        QTest::newRow("empty object")
                << QByteArray("{}") << "id=0;name=none;url=;masked=false;lastUsedAt=none";
        // The id is read from a decimal text too, but a non-numeric text or a fractional number
        // falls back to 0 instead of throwing.
        QTest::newRow("id as a decimal text") << QByteArray(R"({"id":"42"})") << "id=42";
        QTest::newRow("id as a word") << QByteArray(R"({"id":"abc"})") << "id=0";
        QTest::newRow("id with a fraction") << QByteArray(R"({"id":42.5})") << "id=0";
        // Text fields take the text form of any scalar: 7 becomes "7", the number 1714556100 comes
        // back as that digit string, and a null url becomes empty.
        QTest::newRow("texts by their text form")
                << QByteArray(R"({"name":7,"url":null,"last_used_at":1714556100})")
                << "name=7;url=;lastUsedAt=1714556100";
        // Only a JSON true sets masked; the text "true" leaves it false.
        QTest::newRow("masked only when true")
                << QByteArray(R"({"masked":"true"})") << "masked=false";
        // A masked url keeps its non-ASCII characters through both parsing and rendering.
        QTest::newRow("masked") << QByteArray(
                "{\"masked\":true,\"url\":\"https://h/\u2022\u2022\"}")
                                << "masked=true;url=https://h/\u2022\u2022";
    }

    void readsAWebhook()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, expected);
        const QString mismatch = RecordFields::check<ChatWebhook>(json, expected, webhookFields);
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    }
};

TAMSEL_TEST(RoomSettingsRecordsTest)
#include "room_settings_records_test.moc"

/*
 * Checks how organization members, room devices and room files read their JSON. A single data
 * table holds all three kinds, and its record column chooses which type fromJson parses. The
 * fields named in each row are then compared through RecordFields::check. Device rows also check
 * the displayName and deviceLine that the device derives from its label, vendor and identifier.
 */
#include "chat/models/organization_member.h"
#include "chat/models/room_device.h"
#include "chat/models/room_file.h"

#include "record_fields.h"
#include "support/test_registry.h"

#include <QTest>

using RecordFields::shown;

namespace {

// The email and phone number are optional and read "none" when absent.
RecordFields::Fields memberFields(const OrganizationMember &m)
{
    return {{"id", shown(m.id())},
            {"name", m.name()},
            {"email", shown(m.email())},
            {"phoneNumber", shown(m.phoneNumber())}};
}

// Along with the raw fields, this includes the derived displayName and deviceLine so that rows can
// check how those are chosen.
RecordFields::Fields deviceFields(const RoomDevice &d)
{
    return {{"id", shown(d.id())},         {"label", d.label()},
            {"vendor", d.vendor()},        {"identifier", shown(d.identifier())},
            {"ring", shown(d.ring())},     {"displayName", d.displayName()},
            {"deviceLine", d.deviceLine()}};
}

// The uploader is the name taken from the nested user object, and isImage is derived from the
// type.
RecordFields::Fields fileFields(const RoomFile &f)
{
    return {{"path", f.path()},
            {"name", f.name()},
            {"type", shown(f.type())},
            {"size", shown(f.size())},
            {"category", shown(f.category())},
            {"uploader", shown(f.uploaderName())},
            {"url", shown(f.url())},
            {"messageId", shown(f.messageId())},
            {"isImage", shown(f.isImage())}};
}

} // namespace

// The records of the participants and files pages: organisation members, room devices (with
// the names and lines the rows show) and room files.
class RoomAdminRecordsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsTheRecords_data()
    {
        // Any record text other than the first two is parsed as a RoomFile.
        QTest::addColumn<QString>("record");
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("expected"); // "fails": the parse throws

        QTest::newRow("member") << "OrganizationMember"
                                << QByteArray(
                                           R"({"id":9,"name":"鈴木","email":"suzuki@example.jp",)"
                                           R"("phone_number":null})")
                                << "id=9;name=鈴木;email=suzuki@example.jp;phoneNumber=none";
        // A null member name reads as empty text; an id given as text, or a phone number given as
        // a number, make the parse throw.
        QTest::newRow("member without name")
                << "OrganizationMember" << QByteArray(R"({"id":9,"name":null})") << "name=";
        QTest::newRow("member id as text")
                << "OrganizationMember" << QByteArray(R"({"id":"9","name":"鈴木"})") << "fails";
        QTest::newRow("member phone as number")
                << "OrganizationMember" << QByteArray(R"({"id":9,"phone_number":9012345678})")
                << "fails";

        // When both vendor and identifier are set, deviceLine joins them with " / ", and
        // displayName uses the label.
        QTest::newRow("device with everything")
                << "RoomDevice"
                << QByteArray(R"({"id":21,"label":"受付の電話","vendor":"Yealink",)"
                              R"("identifier":"T54W-0012","ring":false})")
                << "displayName=受付の電話;deviceLine=Yealink / T54W-0012;ring=false";
        // An empty label falls back to the identifier, which also becomes the whole device line.
        QTest::newRow("device without label shows its identifier")
                << "RoomDevice" << QByteArray(R"({"id":21,"label":"","identifier":"T54W-0012"})")
                << "displayName=T54W-0012;deviceLine=T54W-0012;vendor=";
        // A null label falls back to the vendor when there is no identifier.
        QTest::newRow("device with only a vendor")
                << "RoomDevice" << QByteArray(R"({"id":21,"label":null,"vendor":"Panasonic"})")
                << "displayName=Panasonic;deviceLine=Panasonic;identifier=none";
        // With no label, vendor or non-empty identifier, both derived texts are empty.
        QTest::newRow("device with nothing")
                << "RoomDevice" << QByteArray(R"({"id":21,"identifier":""})")
                << "displayName=;deviceLine=";
        // ring defaults to true when it is missing or null, but a number makes the parse throw.
        QTest::newRow("device without ring rings")
                << "RoomDevice" << QByteArray(R"({"id":21})") << "ring=true";
        QTest::newRow("device ring null rings")
                << "RoomDevice" << QByteArray(R"({"id":21,"ring":null})") << "ring=true";
        QTest::newRow("device ring as number")
                << "RoomDevice" << QByteArray(R"({"id":21,"ring":1})") << "fails";
        QTest::newRow("device id as fraction")
                << "RoomDevice" << QByteArray(R"({"id":21.5})") << "fails";

        // The size 2048.9 is cut to 2048, and the "image" type makes isImage true.
        QTest::newRow("file")
                << "RoomFile"
                << QByteArray(R"({"path":"chat/12/a.png","name":"現場写真.png","type":"image",)"
                              R"("size":2048.9,"category":"写真","user":{"name":"佐藤"},)"
                              R"("url":"/storage/chat/12/a.png","message_id":301})")
                << "path=chat/12/a.png;name=現場写真.png;type=image;size=2048;category=写真;"
                   "uploader=佐藤;url=/storage/chat/12/a.png;messageId=301;isImage=true";
        // An empty object gives empty path and name texts, a size of 0 and "none" for every
        // optional field.
        QTest::newRow("file with nothing")
                << "RoomFile" << QByteArray("{}")
                << "path=;name=;type=none;size=0;category=none;uploader=none;messageId=none;"
                   "isImage=false";
        // Numeric path and name values are kept by their text form, so 3.5 reads "3.5"; a null
        // user gives no uploader.
        QTest::newRow("file fields by their text form")
                << "RoomFile" << QByteArray(R"({"path":12,"name":3.5,"type":"pdf","user":null})")
                << "path=12;name=3.5;isImage=false;uploader=none";
        // A size given as text, a user given as text, or a fractional message id each make the
        // parse throw.
        QTest::newRow("file size as text")
                << "RoomFile" << QByteArray(R"({"path":"a","size":"2048"})") << "fails";
        QTest::newRow("file user as text")
                << "RoomFile" << QByteArray(R"({"path":"a","user":"佐藤"})") << "fails";
        QTest::newRow("file message id as fraction")
                << "RoomFile" << QByteArray(R"({"path":"a","message_id":1.5})") << "fails";
    }

    void readsTheRecords()
    {
        QFETCH(QString, record);
        QFETCH(QByteArray, json);
        QFETCH(QString, expected);
        QString mismatch;
        if (record == QLatin1String("OrganizationMember"))
            mismatch = RecordFields::check<OrganizationMember>(json, expected, memberFields);
        else if (record == QLatin1String("RoomDevice"))
            mismatch = RecordFields::check<RoomDevice>(json, expected, deviceFields);
        else
            mismatch = RecordFields::check<RoomFile>(json, expected, fileFields);
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    }
};

TAMSEL_TEST(RoomAdminRecordsTest)
#include "room_admin_records_test.moc"

/*
 * Checks how a directory entry is read from a JSON object, written back in its stored form, and
 * how a numeric member id is taken from it. Each case parses bytes through a small helper. The
 * result is flattened to one pipe-joined line, so every field is compared at once. A missing entry
 * is spelled "none" and a missing optional field "-". The stored-form cases also parse the written
 * bytes again and require the same entry.
 */
#include "support/test_registry.h"

#include "sip/directory/directory_entry.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace {

// Bytes that are not JSON, or a top-level array, give an empty QJsonObject here, so fromJson sees
// an object with no keys rather than an error.
std::optional<DirectoryEntry> parsed(const QByteArray &json)
{
    return DirectoryEntry::fromJson(QJsonDocument::fromJson(json).object());
}

QString typeName(DirectoryEntryType type)
{
    // Gives the enum's own word, not the wire name: an entry sent with type "user" prints as
    // "member". The external case breaks to the shared return below, which also answers for any
    // value outside the three enumerators.
    switch (type) {
    case DirectoryEntryType::member:
        return QStringLiteral("member");
    case DirectoryEntryType::device:
        return QStringLiteral("device");
    case DirectoryEntryType::external:
        break;
    }
    return QStringLiteral("external");
}

QString optional(const std::optional<QString> &value)
{
    return value ? *value : QStringLiteral("-");
}

// id|type|name|kana|subtitle|value|kind|fax, "-" for what is absent.
QString summary(const DirectoryEntry &e)
{
    // Fields in the order of the comment above. Kind is folded to two words, so every kind other
    // than extension prints as "external".
    return QStringList{e.id(),
                       typeName(e.type()),
                       e.name(),
                       optional(e.kana()),
                       optional(e.subtitle()),
                       e.value(),
                       e.kind() == DialKind::extension ? QStringLiteral("extension")
                                                       : QStringLiteral("external"),
                       optional(e.fax())}
            .join(QLatin1Char('|'));
}

} // namespace

// Directory entries as the hub sends them and as the cache keeps them.
class DirectoryEntryTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsAnEntry_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("expected"); // "none": no entry

        // Name and dial value are trimmed at both ends while inner spaces stay: " 山田 太郎 " becomes
        // "山田 太郎" and " 201 " becomes "201". Type "user" reads as the member type.
        QTest::newRow("organisation user")
                << QByteArray(
                           R"({"id":"member-12","type":"user","name":" 山田 太郎 ",)"
                           R"("kana":"やまだ たろう","subtitle":"営業部",)"
                           R"("dial":{"value":" 201 ","kind":"extension"},"fax":"03-1234-5679"})")
                << "member-12|member|山田 太郎|やまだ たろう|営業部|201|extension|03-1234-5679";
        QTest::newRow("outside contact without id takes the dial value")
                << QByteArray(R"({"type":"external","name":"株式会社サンプル",)"
                              R"("dial":{"value":"0312345678","kind":"external"}})")
                << "0312345678|external|株式会社サンプル|-|-|0312345678|external|-";
        // A number in id or dial value is read as its decimal text: 42 gives "42" and 300 gives
        // "300".
        QTest::newRow("numeric id, device")
                << QByteArray(R"({"id":42,"type":"device","name":"受付",)"
                              R"("dial":{"value":300,"kind":"extension"}})")
                << "42|device|受付|-|-|300|extension|-";
        QTest::newRow("unknown type and kind are external")
                << QByteArray(R"({"id":"x","type":"robot","name":"自動応答",)"
                              R"("dial":{"value":"0501111222","kind":"mobile"}})")
                << "x|external|自動応答|-|-|0501111222|external|-";
        QTest::newRow("missing type and kind are external")
                << QByteArray(R"({"id":"x","name":"自動応答","dial":{"value":"0501111222"}})")
                << "x|external|自動応答|-|-|0501111222|external|-";
        QTest::newRow("blank kana, subtitle and fax are absent")
                << QByteArray(R"({"id":"x","name":"佐藤","kana":"  ","subtitle":"\u3000",)"
                              R"("fax":" ","dial":{"value":"202","kind":"extension"}})")
                << "x|external|佐藤|-|-|202|extension|-";
        // Each of the last four rows lacks a usable dial value or name, and each drops the whole
        // entry instead of filling a default.
        QTest::newRow("no dial") << QByteArray(R"({"id":"x","name":"佐藤"})") << "none";
        QTest::newRow("dial not an object")
                << QByteArray(R"({"id":"x","name":"佐藤","dial":"202"})") << "none";
        QTest::newRow("empty dial value")
                << QByteArray(R"({"id":"x","name":"佐藤","dial":{"value":"  "}})") << "none";
        QTest::newRow("blank name")
                << QByteArray(R"({"id":"x","name":"  ","dial":{"value":"202"}})") << "none";
    }

    void readsAnEntry()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, expected);
        const std::optional<DirectoryEntry> entry = parsed(json);
        QCOMPARE(entry ? summary(*entry) : QStringLiteral("none"), expected);
    }

    // The stored form has its keys in a fixed order, optional keys only when present, and
    // reads back as the same entry.
    void writesTheStoredForm_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QByteArray>("stored");
        // The input keys arrive in reverse order. The stored bytes must list them as id, type,
        // name, kana, subtitle, dial, fax, with dial as value then kind, and must keep type as the
        // wire word "user".
        QTest::newRow("everything")
                << QByteArray(R"({"fax":"0312345679","dial":{"kind":"extension","value":"201"},)"
                              R"("subtitle":"営業部","kana":"やまだ","name":"山田","type":"user",)"
                              R"("id":"member-12"})")
                << QByteArray(R"({"id":"member-12","type":"user","name":"山田","kana":"やまだ",)"
                              R"("subtitle":"営業部","dial":{"value":"201","kind":"extension"},)"
                              R"("fax":"0312345679"})");
        // With only the required keys, the stored form writes what parsing derived: id "300" from
        // the dial value and kind "external". Kana, subtitle and fax are left out.
        QTest::newRow("only what is required")
                << QByteArray(R"({"name":"受付","type":"device","dial":{"value":"300"}})")
                << QByteArray(R"({"id":"300","type":"device","name":"受付",)"
                              R"("dial":{"value":"300","kind":"external"}})");
    }

    void writesTheStoredForm()
    {
        QFETCH(QByteArray, json);
        QFETCH(QByteArray, stored);
        const std::optional<DirectoryEntry> entry = parsed(json);
        QVERIFY(entry);
        QCOMPARE(entry->toJson().toJson(), stored);
        // Reading the written bytes back must give an entry equal to the first, so nothing the
        // parser derives is lost in the round trip.
        QCOMPARE(parsed(stored), entry);
    }

    void readsTheMemberUserId_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("id");
        QTest::addColumn<qint64>("expected"); // -1: none
        // Only type "user" with an id of "member-" followed by ASCII digits alone yields a number.
        // A trailing letter, a line break, full-width digits or no digits all give none.
        QTest::newRow("member-12") << "user"
                                   << "member-12" << qint64(12);
        QTest::newRow("letter after the digits") << "user"
                                                 << "member-12a" << qint64(-1);
        QTest::newRow("no digits") << "user"
                                   << "member-" << qint64(-1);
        QTest::newRow("line break after the digits") << "user"
                                                     << "member-12\n"
                                                     << qint64(-1);
        QTest::newRow("full-width digits") << "user"
                                           << "member-１２" << qint64(-1);
        QTest::newRow("outside contact") << "external"
                                         << "member-12" << qint64(-1);
        // Twenty nines exceed the qint64 maximum of 9223372036854775807, so an overflowing number
        // gives none instead of a wrapped value.
        QTest::newRow("too large") << "user"
                                   << "member-99999999999999999999" << qint64(-1);
    }

    void readsTheMemberUserId()
    {
        QFETCH(QString, type);
        QFETCH(QString, id);
        QFETCH(qint64, expected);
        const std::optional<DirectoryEntry> entry =
                DirectoryEntry::fromJson(QJsonObject{{"id", id},
                                                     {"type", type},
                                                     {"name", "山田"},
                                                     {"dial", QJsonObject{{"value", "201"}}}});
        QVERIFY(entry);
        QCOMPARE(entry->memberUserId().value_or(-1), expected);
    }
};

TAMSEL_TEST(DirectoryEntryTest)
#include "directory_entry_test.moc"

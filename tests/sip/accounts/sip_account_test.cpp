/*
 * Tests how a SIP account is read from stored JSON, written back, derived, copied and sorted. Each
 * account is flattened into one line of text. The expected lines are built by editing the line of
 * an all-default account, so a table row only names the fields it changes. Reading is checked case
 * by case: malformed values either fall back to the default or raise a SipAccountFormatError
 * naming the key. Writing is checked byte for byte and by reading the output again, so the key
 * order and the round trip both stay pinned.
 */
#include "support/advanced_settings_sample.h"
#include "support/test_registry.h"

#include "sip/accounts/sip_account.h"
#include "sip/sip_account_format_error.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTest>

namespace {

// Text that is not valid JSON, or JSON that is not an object, gives an empty object here, which
// reads as an account of all defaults.
QJsonObject parseObject(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

// Every field of an account on one line, so a table row states the whole record.
QString describe(const SipAccount &a)
{
    const auto flag = [](bool value) {
        return value ? QStringLiteral("true") : QStringLiteral("false");
    };
    // Absent optional values print as "-". The update time is printed in UTC without milliseconds,
    // so an offset in the input shows up already converted.
    const QStringList fields = {
            "label=" + a.label(),
            "server=" + a.server(),
            "sipUri=" + a.sipUri(),
            "sipDomain=" + a.sipDomain(),
            "password=" + a.password(),
            "displayName=" + a.displayName(),
            "transport=" + a.transport(),
            "allowBadCert=" + flag(a.allowBadCert()),
            "keepAlive=" + keepAliveMethodName(a.keepAliveMethod()) + '/'
                    + QString::number(a.keepAliveInterval()),
            "dtmf=" + dtmfModeName(a.dtmfMode()),
            "codecs=" + a.codecs().join(','),
            "prefix="
                    + (a.callerIdPrefixGroupId() ? QString::number(*a.callerIdPrefixGroupId())
                                                 : QStringLiteral("-")),
            "syncId=" + a.syncId().value_or("-"),
            "origin=" + accountOriginName(a.origin()),
            "optOut=" + flag(a.syncOptOut()),
            "updatedAt="
                    + (a.updatedAt() ? a.updatedAt()->toUTC().toString(Qt::ISODate)
                                     : QStringLiteral("-")),
            "pbx=" + flag(a.isPbxExtension()),
    };
    // Fields are joined by single spaces, so the defaultsWith replacements can match a field
    // together with its neighbour, as in "server= sipUri=".
    return fields.join(' ');
}

// Every default is visible here: UDP transport, OPTIONS keep-alive every 15 seconds, automatic
// DTMF, PCMU as the only codec, and a local origin.
const QString emptyDefaults = QStringLiteral(
        "label= server= sipUri= sipDomain= password= displayName= transport=UDP allowBadCert=false "
        "keepAlive=options/15 dtmf=auto codecs=PCMU/8000 prefix=- syncId=- origin=local "
        "optOut=false "
        "updatedAt=- pbx=false");

// The defaults with some fields changed.
QString defaultsWith(std::initializer_list<std::pair<const char *, const char *>> changes)
{
    QString text = emptyDefaults;
    // QString::replace changes every occurrence, so each "from" text must appear once in the line.
    // "UDP" and "/15" are used bare for that reason.
    for (const auto &[from, to] : changes)
        text.replace(QString::fromUtf8(from), QString::fromUtf8(to));
    return text;
}

} // namespace

class SipAccountTest : public QObject
{
    Q_OBJECT

private slots:
    void fromJsonReadsEachFieldByItsRule_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("expected");

        // An empty object must throw nothing and give exactly the defaults. It still gets a fresh
        // id, which describe leaves out.
        QTest::newRow("empty map gives the defaults") << QByteArray("{}") << emptyDefaults;
        // A JSON null is treated like a missing key for each of these fields, not as a value of
        // the wrong kind.
        QTest::newRow("nulls count as missing")
                << QByteArray(R"({"label":null,"transport":null,"allowBadCert":null,"codecs":null,
                             "keepAliveInterval":null,"syncId":null,"updatedAt":null})")
                << emptyDefaults;
        // The "+00:00" equivalent "Z" with ".000" milliseconds reads back as the same instant and
        // prints without milliseconds.
        QTest::newRow("a whole stored account")
                << QByteArray(R"({"id":"1","label":"会社","server":"pbx.example.jp:5070",
                "sipUri":"sip:200@tenant.example.jp","sipDomain":"tenant.example.jp",
                "password":"pw","displayName":"山田","transport":"TLS","allowBadCert":true,
                "keepAliveMethod":"crlf","keepAliveInterval":30,"dtmfMode":"sipInfo",
                "codecs":["G722/8000","PCMA/8000"],"syncId":"s-1","origin":"org",
                "syncOptOut":true,"updatedAt":"2025-03-04T05:06:07.000Z","isPbxExtension":true,
                "callerIdPrefixGroupId":7})")
                << QStringLiteral(
                           "label=会社 server=pbx.example.jp:5070 sipUri=sip:200@tenant.example.jp "
                           "sipDomain=tenant.example.jp password=pw displayName=山田 transport=TLS "
                           "allowBadCert=true keepAlive=crlf/30 dtmf=sipInfo "
                           "codecs=G722/8000,PCMA/8000 "
                           "prefix=7 syncId=s-1 origin=org optOut=true "
                           "updatedAt=2025-03-04T05:06:07Z "
                           "pbx=true");
        // "OPUS/48000" is not in the supported list, "pcmu/8000" differs only in case, and 5 is
        // not text, so all three are dropped. Both "PCMA/8000" entries stay, in order.
        QTest::newRow("codecs: unknown and wrongly cased ids dropped, repeats kept")
                << QByteArray(R"({"codecs":["PCMA/8000","OPUS/48000","pcmu/8000",5,"PCMA/8000"]})")
                << defaultsWith({{"codecs=PCMU/8000", "codecs=PCMA/8000,PCMA/8000"}});
        // Codecs that are not a list, or a list left empty, fall back to the default PCMU/8000
        // instead of raising an error. Raising an error is what other wrong kinds do.
        QTest::newRow("codecs: a text instead of a list")
                << QByteArray(R"({"codecs":"PCMA/8000"})") << emptyDefaults;
        QTest::newRow("codecs: empty list") << QByteArray(R"({"codecs":[]})") << emptyDefaults;
        // Enum texts match only in their exact lower-case spelling. Any other spelling falls back
        // to the default instead of raising an error.
        QTest::newRow("enum texts are exact: upper case falls back")
                << QByteArray(R"({"keepAliveMethod":"NONE","dtmfMode":"sipinfo","origin":"HUB"})")
                << emptyDefaults;
        QTest::newRow("enum texts read back")
                << QByteArray(R"({"keepAliveMethod":"none","dtmfMode":"inband","origin":"hub"})")
                << defaultsWith({{"keepAlive=options", "keepAlive=none"},
                                 {"dtmf=auto", "dtmf=inband"},
                                 {"origin=local", "origin=hub"}});
        // The prefix group is the one number that may come as text. "7" reads as 7, while the same
        // text as a keep-alive interval is refused further down.
        QTest::newRow("prefix group as a numeric text")
                << QByteArray(R"({"callerIdPrefixGroupId":"7"})")
                << defaultsWith({{"prefix=-", "prefix=7"}});
        // A fraction or a non-numeric text gives no group at all, not a rounded or zero one.
        QTest::newRow("prefix group: a fraction gives none")
                << QByteArray(R"({"callerIdPrefixGroupId":12.5})") << emptyDefaults;
        QTest::newRow("prefix group: letters")
                << QByteArray(R"({"callerIdPrefixGroupId":"ab"})") << emptyDefaults;
        QTest::newRow("updatedAt that does not parse")
                << QByteArray(R"({"updatedAt":"yesterday"})") << emptyDefaults;
        QTest::newRow("updatedAt as a number")
                << QByteArray(R"({"updatedAt":12})") << emptyDefaults;
        // When the key is missing, the URI host is compared with the server host with its port
        // removed. Here pbx.example.jp equals pbx.example.jp:5080 without :5080, so the domain
        // stays empty.
        QTest::newRow("sipDomain absent, host equals the server's host (with port)")
                << QByteArray(
                           R"({"server":"pbx.example.jp:5080","sipUri":"sip:200@pbx.example.jp"})")
                << defaultsWith({{"server= sipUri=",
                                  "server=pbx.example.jp:5080 sipUri=sip:200@pbx.example.jp"}});
        // The hosts differ, so the missing domain is taken from the URI's host.
        QTest::newRow("sipDomain absent, hosts differ")
                << QByteArray(R"({"server":"pbx.example.jp","sipUri":"sip:200@tenant.example.jp"})")
                << defaultsWith({{"server= sipUri= sipDomain=",
                                  "server=pbx.example.jp sipUri=sip:200@tenant.example.jp "
                                  "sipDomain=tenant.example.jp"}});
        // The derivation only runs when the key is absent. A key present with null keeps the
        // domain empty even though the hosts differ.
        QTest::newRow("sipDomain present and null stays empty") << QByteArray(
                R"({"server":"pbx.example.jp","sipUri":"sip:200@tenant.example.jp","sipDomain":null})")
                                                                << defaultsWith(
                                                                           {{"server= sipUri=",
                                                                             "server=pbx.example."
                                                                             "jp "
                                                                             "sipUri=sip:200@"
                                                                             "tenant.example.jp"}});
    }

    void fromJsonReadsEachFieldByItsRule()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, expected);
        // Comparing whole description lines means a wrong neighbouring field fails the row too,
        // not only the field under test.
        QCOMPARE(describe(SipAccount::fromJson(parseObject(json))), expected);
    }

    // What is read is what gets written: the stored text read again gives the same account.
    void whatIsReadSurvivesAWriteAndARead_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("expected");
        // 2^53 is 9007199254740992. Each row must also come back unchanged after toJson and a
        // second fromJson.
        QTest::newRow("prefix group as a text of 2^53")
                << QByteArray(R"({"callerIdPrefixGroupId":"9007199254740992"})")
                << defaultsWith({{"prefix=-", "prefix=9007199254740992"}});
        QTest::newRow("prefix group as the largest 64-bit text")
                << QByteArray(R"({"callerIdPrefixGroupId":"9223372036854775807"})")
                << defaultsWith({{"prefix=-", "prefix=9223372036854775807"}});
        // This number lies above 2^53, where a double can no longer hold every integer. The row
        // expects it back exactly, so neither the reading nor the writing may pass through a
        // double.
        QTest::newRow("prefix group as a number above 2^53")
                << QByteArray(R"({"callerIdPrefixGroupId":9007199254740993})")
                << defaultsWith({{"prefix=-", "prefix=9007199254740993"}});
        // This is one past the largest signed 64-bit value, so it overflows and gives no group
        // rather than a wrapped one.
        QTest::newRow("prefix group beyond 64 bits")
                << QByteArray(R"({"callerIdPrefixGroupId":"9223372036854775808"})")
                << emptyDefaults;
        // A -14:00 offset adds fourteen hours, which carries the last second of year 9999 into
        // year 10000 in UTC. Such a time is dropped.
        QTest::newRow("updatedAt in the year 10000 once in UTC")
                << QByteArray(R"({"updatedAt":"9999-12-31T23:59:59-14:00"})") << emptyDefaults;
        // A +01:00 offset moves half past midnight of year 1 back into the year before it in UTC,
        // so it is dropped as well.
        QTest::newRow("updatedAt before the year 1 once in UTC")
                << QByteArray(R"({"updatedAt":"0001-01-01T00:30:00+01:00"})") << emptyDefaults;
        // With -14:00, 09:59:59 becomes 23:59:59 UTC, the very last second still allowed.
        QTest::newRow("updatedAt at the last second of 9999 in UTC")
                << QByteArray(R"({"updatedAt":"9999-12-31T09:59:59-14:00"})")
                << defaultsWith({{"updatedAt=-", "updatedAt=9999-12-31T23:59:59Z"}});
    }

    void whatIsReadSurvivesAWriteAndARead()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, expected);
        QJsonObject withId = parseObject(json);
        // Without an id each read makes a fresh one, as a test below shows. The two reads compared
        // at the end would then differ only by id.
        withId.insert("id", "a1");
        const SipAccount read = SipAccount::fromJson(withId);
        QCOMPARE(describe(read), expected);
        // The written document goes through bytes and is parsed again, so the text form is checked
        // as well as the object form.
        QCOMPARE(SipAccount::fromJson(parseObject(read.toJson().toJson())), read);
    }

    void fromJsonRefusesValuesOfTheWrongKind_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("key");
        QTest::newRow("number as label") << QByteArray(R"({"label":5})") << "label";
        QTest::newRow("number as sipUri") << QByteArray(R"({"sipUri":200})") << "sipUri";
        // Unlike the lenient fields above, these refuse a value of the wrong JSON kind. That
        // includes a number in text form and a fractional interval.
        QTest::newRow("text as bool") << QByteArray(R"({"allowBadCert":"true"})") << "allowBadCert";
        QTest::newRow("numeric text as interval")
                << QByteArray(R"({"keepAliveInterval":"30"})") << "keepAliveInterval";
        QTest::newRow("fraction as interval")
                << QByteArray(R"({"keepAliveInterval":2.5})") << "keepAliveInterval";
        QTest::newRow("number as id") << QByteArray(R"({"id":17})") << "id";
        QTest::newRow("number as enum") << QByteArray(R"({"dtmfMode":1})") << "dtmfMode";
        QTest::newRow("object as sipDomain") << QByteArray(R"({"sipDomain":{}})") << "sipDomain";
    }

    void fromJsonRefusesValuesOfTheWrongKind()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, key);
        try {
            SipAccount::fromJson(parseObject(json));
            QFAIL("parsed");
        } catch (const SipAccountFormatError &error) {
            // The message must name the key wrapped in double quotes. The message is shown when
            // the check fails.
            QVERIFY2(error.message().contains('"' + key + '"'), qPrintable(error.message()));
        }
    }

    void anEntryWithoutIdGetsAFreshIdAtEveryRead()
    {
        // Each of two reads of the same empty object must produce its own id.
        const SipAccount first = SipAccount::fromJson({});
        const SipAccount second = SipAccount::fromJson({});
        // The id is two runs of digits joined by an underscore. Nothing more about its parts is
        // checked.
        static const QRegularExpression shape(QStringLiteral("^[0-9]+_[0-9]+$"));
        QVERIFY(shape.match(first.id()).hasMatch());
        QVERIFY(first.id() != second.id());
    }

    // Only the settings are taken: the rest is that of a new account made on this device.
    void createMakesANewLocalAccount()
    {
        // Among the given fields only label, server, URI, transport and the technical settings
        // survive. The id, prefix group, sync id, origin, opt-out, update time and PBX flag all
        // come out as defaults, and a new id replaces "given".
        const SipAccount created = SipAccount::create(
                {.id = "given",
                 .label = "会社",
                 .server = "pbx.example.jp",
                 .sipUri = "sip:1@pbx.example.jp",
                 .transport = "TLS",
                 .advanced = {.keepAliveInterval = 30},
                 .callerIdPrefixGroupId = 4,
                 .syncId = "s-1",
                 .origin = AccountOrigin::org,
                 .syncOptOut = true,
                 .updatedAt = QDateTime::fromString("2025-01-02T12:00:00Z", Qt::ISODate),
                 .isPbxExtension = true});
        static const QRegularExpression shape(QStringLiteral("^[0-9]+_[0-9]+$"));
        QVERIFY2(shape.match(created.id()).hasMatch(), qPrintable(created.id()));
        QCOMPARE(describe(created),
                 defaultsWith({{"label=", "label=会社"},
                               {"server=", "server=pbx.example.jp"},
                               {"sipUri=", "sipUri=sip:1@pbx.example.jp"},
                               {"UDP", "TLS"},
                               {"/15", "/30"}}));
    }

    // The stored list depends on these bytes: every key in declaration order, the absent
    // optional ones left out.
    void toJsonWritesItsKeysInDeclarationOrder()
    {
        // The optional sync id, update time and prefix group are absent here, so their keys must
        // not appear. The empty sipDomain is still written.
        const SipAccount plain(SipAccount::Fields{.id = "7_42",
                                                  .label = "受付",
                                                  .server = "pbx.example.jp",
                                                  .sipUri = "sip:1@pbx.example.jp",
                                                  .password = "pw",
                                                  .displayName = "D"});
        // The technical settings in the key table's order, between the transport and the
        // origin.
        QCOMPARE(plain.toJson().toJson(),
                 R"({"id":"7_42","label":"受付","server":"pbx.example.jp",)"
                 R"("sipUri":"sip:1@pbx.example.jp","sipDomain":"","password":"pw",)"
                 R"("displayName":"D","transport":"UDP",)"
                         + settingsJson(AdvancedSettings(), SettingsJsonForm::stored)
                         + R"(,"origin":"local","syncOptOut":false,"isPbxExtension":false})");

        // Starting from fields() keeps every plain value, so only the added optional keys and the
        // changed settings alter the output.
        SipAccount::Fields fields = plain.fields();
        fields.syncId = "s-9";
        fields.callerIdPrefixGroupId = 3;
        // The +09:00 offset moves 12:00 back to 03:00, and the time is written in UTC with
        // milliseconds and "Z".
        fields.updatedAt = QDateTime::fromString("2025-01-02T12:00:00+09:00", Qt::ISODate);
        fields.advanced.dtmfMode = DtmfMode::rfc2833;
        fields.advanced.codecs = QStringList{"G722/8000", "PCMA/8000"};
        fields.origin = AccountOrigin::org;
        fields.isPbxExtension = true;
        const SipAccount full(fields);
        QCOMPARE(full.toJson().toJson(),
                 R"({"id":"7_42","label":"受付","server":"pbx.example.jp",)"
                 R"("sipUri":"sip:1@pbx.example.jp","sipDomain":"","password":"pw",)"
                 R"("displayName":"D","transport":"UDP",)"
                         + settingsJson(fields.advanced, SettingsJsonForm::stored)
                         + R"(,"syncId":"s-9","origin":"org","syncOptOut":false,)"
                           R"("updatedAt":"2025-01-02T03:00:00.000Z","isPbxExtension":true,)"
                           R"("callerIdPrefixGroupId":3})");
        // The object form, read again without a detour through bytes, must equal the account it
        // came from.
        QCOMPARE(SipAccount::fromJson(full.toJson().toObject()), full);
    }

    void derivedValues_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("sipUri");
        QTest::addColumn<QString>("transport");
        QTest::addColumn<QString>("authUsername");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("explicitPort"); // -1: none
        QTest::addColumn<int>("effectivePort");
        // Without a port in the server text, the port comes from the transport: 5060 for UDP and
        // TCP, 5061 for TLS.
        QTest::newRow("uri with host") << "pbx.example.jp"
                                       << "sip:200@pbx.example.jp"
                                       << "UDP"
                                       << "200"
                                       << "pbx.example.jp" << -1 << 5060;
        // A URI with no "sip:" prefix and no "@" serves as the user name as it is.
        QTest::newRow("bare user, port given") << "10.0.0.5:5080"
                                               << "200"
                                               << "UDP"
                                               << "200"
                                               << "10.0.0.5" << 5080 << 5080;
        // Only a lower-case "sip:" is removed, so "SIP:200@h" gives the user name "SIP:200".
        QTest::newRow("upper-case prefix is kept") << "h"
                                                   << "SIP:200@h"
                                                   << "UDP"
                                                   << "SIP:200"
                                                   << "h" << -1 << 5060;
        // A port of letters counts as no explicit port. The lower-case "tls" still selects 5061.
        QTest::newRow("port of letters, TLS") << "10.0.0.5:abc"
                                              << "sip:1@h"
                                              << "tls"
                                              << "1"
                                              << "10.0.0.5" << -1 << 5061;
        QTest::newRow("TCP keeps 5060") << "h"
                                        << "sip:1@h"
                                        << "TCP"
                                        << "1"
                                        << "h" << -1 << 5060;
        // The port is the text after the first colon up to the next one, so "h:5090:x" gives 5090.
        QTest::newRow("port between two colons") << "h:5090:x"
                                                 << "sip:1@h"
                                                 << "UDP"
                                                 << "1"
                                                 << "h" << 5090 << 5090;
    }

    void derivedValues()
    {
        QFETCH(QString, server);
        QFETCH(QString, sipUri);
        QFETCH(QString, transport);
        QFETCH(QString, authUsername);
        QFETCH(QString, host);
        QFETCH(int, explicitPort);
        QFETCH(int, effectivePort);
        const SipAccount account(
                SipAccount::Fields{.server = server, .sipUri = sipUri, .transport = transport});
        QCOMPARE(account.authUsername(), authUsername);
        QCOMPARE(account.serverHost(), host);
        QCOMPARE(account.serverPortExplicit().value_or(-1), explicitPort);
        QCOMPARE(account.serverPortEffective(), effectivePort);
    }

    void copyWithKeepsWhatIsNotGivenAndClearsAnExplicitNone()
    {
        const SipAccount original(SipAccount::Fields{.id = "1",
                                                     .label = "A",
                                                     .callerIdPrefixGroupId = 4,
                                                     .syncId = QString("s"),
                                                     .updatedAt = QDateTime::currentDateTimeUtc(),
                                                     .isPbxExtension = true});
        // Giving std::nullopt for a field means not given, so the copy keeps every value of the
        // original.
        const SipAccount kept = original.copyWith({.label = std::nullopt});
        QCOMPARE(kept, original);
        // An optional holding an empty optional is an explicit none. It clears the sync id while
        // the update time, id, prefix group and PBX flag stay.
        const SipAccount cleared = original.copyWith({.syncId = std::optional<QString>()});
        QVERIFY(!cleared.syncId());
        QVERIFY(cleared.updatedAt());
        QCOMPARE(cleared.id(), QStringLiteral("1"));
        QCOMPARE(cleared.callerIdPrefixGroupId(), std::optional<qint64>(4));
        QVERIFY(cleared.isPbxExtension());
        const SipAccount relabelled =
                original.copyWith({.label = QString("B"), .codecs = QStringList()});
        QCOMPARE(relabelled.label(), QStringLiteral("B"));
        QCOMPARE(relabelled.codecs(), QStringList{"PCMU/8000"}); // never empty
    }

    // The technical settings travel as one value; a single one given beside them wins.
    void copyWithTakesTheTechnicalSettingsWhole()
    {
        const SipAccount original(SipAccount::Fields{.id = "1", .transport = "TLS"});
        const AdvancedSettings chosen{.allowBadCert = true,
                                      .keepAliveMethod = KeepAliveMethod::stun,
                                      .keepAliveInterval = 40,
                                      .dtmfMode = DtmfMode::inband,
                                      .codecs = {"G722/8000"}};
        // The advanced value replaces all technical settings at once. The interval 9 given beside
        // it overrides the 40 inside it, and the transport, which is not part of it, stays TLS.
        const SipAccount changed = original.copyWith({.advanced = chosen, .keepAliveInterval = 9});
        QCOMPARE(changed.transport(), QStringLiteral("TLS"));
        QVERIFY(changed.allowBadCert());
        QCOMPARE(changed.keepAliveMethod(), KeepAliveMethod::stun);
        QCOMPARE(changed.keepAliveInterval(), 9);
        QCOMPARE(changed.dtmfMode(), DtmfMode::inband);
        QCOMPARE(changed.codecs(), QStringList{"G722/8000"});
        // The settings written by toJson must read back to the same advanced value, including the
        // overriding interval.
        QCOMPARE(SipAccount::fromJson(changed.toJson().toObject()).advanced(), changed.advanced());
    }

    void sortPutsOrganisationFirstThenLabelThenId()
    {
        const auto make = [](QString id, QString label, AccountOrigin origin) {
            return SipAccount(SipAccount::Fields{.id = id, .label = label, .origin = origin});
        };
        // The origins are mixed so that only org sorts ahead. Hub and local accounts are ordered
        // by label alone, and the like labels "ABC" and "abc" also exercise the id.
        const QList<SipAccount> given = {
                make("3", "abc", AccountOrigin::local), make("2", "ABC", AccountOrigin::hub),
                make("9", "A", AccountOrigin::local), make("5", "z", AccountOrigin::org)};
        QStringList ids;
        for (const SipAccount &account : sortAccountsForDisplay(given))
            ids << account.id();
        // The org account "z" leads despite its label. "A" (9), "ABC" (2) and "abc" (3) follow by
        // label, and the id puts 2 before 3 wherever the labels count as equal.
        QCOMPARE(ids, (QStringList{"5", "9", "2", "3"}));
        // The sort returns a new list, and the given list keeps its order.
        QCOMPARE(given.first().id(), QStringLiteral("3")); // left as it was
    }

    void vocabulary()
    {
        QStringList ids;
        for (const AudioCodec &codec : supportedAudioCodecs())
            ids << codec.id;
        // Both the order of this list and the exact case of its ids matter, since reading drops
        // any codec id that does not match one of these exactly.
        QCOMPARE(ids,
                 (QStringList{"PCMU/8000", "PCMA/8000", "G722/8000", "GSM/8000", "iLBC/8000",
                              "speex/8000"}));
        QCOMPARE(supportedAudioCodecs().at(2).label, QStringLiteral("G.722 (広帯域)"));
        // Transport names are compared without regard to case here. An unknown name like SCTP
        // falls back to UDP.
        QCOMPARE(defaultSipPortForTransport("tls"), 5061);
        QCOMPARE(defaultSipPortForTransport("TCP"), 5060);
        QCOMPARE(transportTypeFromText("tls"), TransportType::tls);
        QCOMPARE(transportTypeFromText("SCTP"), TransportType::udp);
    }
};

TAMSEL_TEST(SipAccountTest)
#include "sip_account_test.moc"

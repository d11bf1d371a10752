/*
 * Tests how account records from the hub are parsed, how they become local accounts, and how the
 * body for a create or update is built. The helpers turn raw JSON text into the parser's input, so
 * each test can give a field a wrong type on purpose. Parsed records go through
 * `DecryptedRemoteAccount` with a fixed secret to produce a `SipAccount`. A few fields make the
 * whole record fail when their type is wrong. The other fields fall back to defaults instead.
 */
#include "support/advanced_settings_sample.h"
#include "support/test_registry.h"

#include "sip/sync/decrypted_remote_account.h"
#include "sip/sync/remote_sip_account.h"
#include "sip/sync/sip_account_sync_coordinator.h"
#include "utils/ordered_json_object.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <stdexcept>

namespace {

// Invalid text or a non-object document gives an empty object, because `QJsonDocument::fromJson`
// returns a null document and `object()` of that is empty.
QJsonObject json(const QByteArray &text)
{
    return QJsonDocument::fromJson(text).object();
}

// Returns the parser's `what()` text, or an empty string when parsing succeeds, so a row expecting
// a failure also fails visibly on a record that parses.
QString parseFailure(const QJsonObject &record)
{
    try {
        RemoteSipAccount::fromJson(record);
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    }
    return QString();
}

// The secret supplies the SIP URI and password of every local account built here, and "local-1" is
// its local id. The flag is passed straight to `toLocalAccount`.
SipAccount local(const QByteArray &record, bool preserveSyncOptOut = false)
{
    const RemoteSipAccount remote = RemoteSipAccount::fromJson(json(record));
    return DecryptedRemoteAccount(remote, SipAccountSecret{"sip:1001@example.jp", "pw"})
            .toLocalAccount("local-1", preserveSyncOptOut);
}

// The first instant of the epoch in UTC: the date given to records with no readable `updated_at`.
QDateTime epoch()
{
    return QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
}

} // namespace

// The hub's account records: strict parsing, their conversion into local accounts, and the
// body that create and update send.
class SipAccountSyncRecordsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The port 5080.7 reads as 5080, the non-text codec 7 is dropped while the others keep their
    // order, and the timestamp keeps milliseconds only (.123456 gives 123 ms). An empty password
    // still counts as plain credentials, the text "12" reads as group id 12, and the extra key
    // `secret_kdf` is accepted.
    void aFullRecordIsReadField()
    {
        const RemoteSipAccount record = RemoteSipAccount::fromJson(json(R"({
            "sync_id": "s-1", "label": "会社", "display_name": "山田 太郎",
            "server": "pbx.example.jp", "port": 5080.7, "sip_domain": "example.jp",
            "transport": "tls", "allow_bad_cert": true, "keep_alive_method": "crlf",
            "keep_alive_interval": 30, "dtmf_mode": "sipInfo",
            "codecs": ["PCMA/8000", 7, "PCMU/8000"], "origin": "org",
            "updated_at": "2026-03-01T09:30:00.123456Z", "is_pbx_extension": true,
            "caller_id_prefix_group_id": "12",
            "credentials": {"username": "1001", "password": ""},
            "secret_kdf": "ignored"})"));
        QCOMPARE(record.syncId(), "s-1");
        QCOMPARE(record.port(), std::optional<int>(5080));
        QCOMPARE(record.advanced().codecs, QStringList({"PCMA/8000", "PCMU/8000"}));
        QVERIFY(record.advanced().allowBadCert);
        QCOMPARE(record.advanced().keepAliveMethod, KeepAliveMethod::crlf);
        QCOMPARE(record.advanced().keepAliveInterval, 30);
        QCOMPARE(record.advanced().dtmfMode, DtmfMode::sipInfo);
        QVERIFY(record.isOrg());
        QVERIFY(record.hasPlainCredentials());
        QCOMPARE(record.updatedAt()->toUTC(),
                 QDateTime(QDate(2026, 3, 1), QTime(9, 30, 0, 123), Qt::UTC));
        QCOMPARE(record.callerIdPrefixGroupId(), std::optional<qint64>(12));
        QCOMPARE(record.serverWithPort(), "pbx.example.jp:5080");
    }

    // None of these wrongly typed optional fields fails the record; each takes its default. Codecs
    // given as text, credentials as text and "true" as text all give default settings and no plain
    // credentials. The unreadable date "gestern" becomes the epoch, and 12.5 gives no group id.
    // With no server, `serverWithPort` is empty.
    void defaultsOfAnAlmostEmptyRecord()
    {
        const RemoteSipAccount record = RemoteSipAccount::fromJson(json(R"({"sync_id": "s-2",
            "codecs": "PCMU/8000", "credentials": "x", "allow_bad_cert": "true",
            "updated_at": "gestern", "caller_id_prefix_group_id": 12.5})"));
        QCOMPARE(record.origin(), "self");
        QVERIFY(!record.isOrg());
        QCOMPARE(record.transport(), "udp");
        QCOMPARE(record.advanced(), AdvancedSettings());
        QCOMPARE(record.updatedAt(), std::optional<QDateTime>(epoch()));
        QVERIFY(!record.callerIdPrefixGroupId());
        QVERIFY(!record.hasPlainCredentials());
        QCOMPARE(record.serverWithPort(), "");
    }

    // What the push writes of the technical settings, the sync reads back whole into the local
    // account: a setting that one side leaves out shows here.
    void theTechnicalSettingsGoToTheHubAndComeBackWhole()
    {
        AdvancedSettings sent;
        sent.allowBadCert = true;
        sent.keepAliveMethod = KeepAliveMethod::stun;
        sent.keepAliveInterval = 120;
        sent.dtmfMode = DtmfMode::rfc2833;
        sent.codecs = QStringList({"GSM/8000", "PCMU/8000"});
        // Every field differs from the default, so the round trip would show a field that one side
        // drops.
        QVERIFY(!(sent == AdvancedSettings()));
        // The `sync_id` key is needed because a record without it fails to parse.
        OrderedJsonObject written;
        written.insert("sync_id", QStringLiteral("s-9"));
        sent.writeHubJson(written);
        QCOMPARE(AdvancedSettings::fromHubJson(written.toObject()), sent);
        // The same JSON also goes the full way through the record parser and the decryption into a
        // local account.
        const SipAccount account = local(written.toJson());
        QCOMPARE(account.advanced(), sent);
    }

    // Unlike the fields in the defaults test, a wrong type in any of these fails the whole record
    // with the exact text shown. This holds even for the legacy key `secret_iv`.
    void wrongTypesFailTheRecord_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QString>("failure");
        QTest::newRow("no sync id")
                << QByteArray(R"({"label": "a"})") << R"(type error: "sync_id" is missing)";
        QTest::newRow("numeric sync id")
                << QByteArray(R"({"sync_id": 7})") << R"(type error: "sync_id" is not a text)";
        QTest::newRow("port as text") << QByteArray(R"({"sync_id": "a", "port": "5060"})")
                                      << R"(type error: "port" is not a number)";
        QTest::newRow("interval as text")
                << QByteArray(R"({"sync_id": "a", "keep_alive_interval": "15"})")
                << R"(type error: "keep_alive_interval" is not a number)";
        QTest::newRow("fractional interval")
                << QByteArray(R"({"sync_id": "a", "keep_alive_interval": 1.5})")
                << R"(type error: "keep_alive_interval" is not an integer)";
        QTest::newRow("numeric user name")
                << QByteArray(R"({"sync_id": "a", "credentials": {"username": 1001}})")
                << R"(type error: "username" is not a text)";
        QTest::newRow("legacy key of the wrong type")
                << QByteArray(R"({"sync_id": "a", "secret_iv": 3})")
                << R"(type error: "secret_iv" is not a text)";
        QTest::newRow("enc_version as text")
                << QByteArray(R"({"sync_id": "a", "enc_version": "2"})")
                << R"(type error: "enc_version" is not a number)";
    }

    void wrongTypesFailTheRecord()
    {
        QFETCH(QByteArray, record);
        QFETCH(QString, failure);
        QCOMPARE(parseFailure(json(record)), failure);
    }

    // The server keeps its own ":5070" even though `port` is 5080, and "tls" becomes "TLS".
    // Upper-case "CRLF" is not recognised, so keep-alive falls back to options with interval 15.
    // The unknown opus codec is replaced by PCMU/8000, and a record without `origin` becomes a hub
    // account.
    void toLocalAccountTakesTheHubsSettings()
    {
        const SipAccount account = local(R"({"sync_id": "s-1", "label": "会社",
            "server": "pbx.example.jp:5070", "port": 5080, "sip_domain": "example.jp",
            "transport": "tls", "keep_alive_method": "CRLF", "codecs": ["opus/48000"],
            "updated_at": "2026-03-01T09:30:00Z", "caller_id_prefix_group_id": 4})");
        QCOMPARE(account.id(), "local-1");
        QCOMPARE(account.server(), "pbx.example.jp:5070");
        QCOMPARE(account.sipUri(), "sip:1001@example.jp");
        QCOMPARE(account.password(), "pw");
        QCOMPARE(account.transport(), "TLS");
        QCOMPARE(account.keepAliveMethod(), KeepAliveMethod::options);
        QCOMPARE(account.keepAliveInterval(), 15);
        QCOMPARE(account.dtmfMode(), DtmfMode::auto_);
        QCOMPARE(account.codecs(), QStringList({"PCMU/8000"}));
        QCOMPARE(account.syncId(), std::optional<QString>("s-1"));
        QCOMPARE(account.origin(), AccountOrigin::hub);
        QCOMPARE(account.callerIdPrefixGroupId(), std::optional<qint64>(4));
        QVERIFY(account.updatedAt());
    }

    // A record without a readable time is dated the epoch's first instant, so that its stored
    // copy is not older than the record at the next sync.
    void aRecordWithoutTimeIsDatedTheEpoch()
    {
        // The time is missing, empty, or a number; each one gives the epoch.
        for (const char *record :
             {R"({"sync_id": "s-1"})", R"({"sync_id": "s-1", "updated_at": ""})",
              R"({"sync_id": "s-1", "updated_at": 17})"}) {
            const SipAccount account = local(record);
            QCOMPARE(account.updatedAt(), std::optional<QDateTime>(epoch()));
            // And so it reads back from the stored form.
            QCOMPARE(SipAccount::fromJson(account.toJson().toObject()).updatedAt(),
                     std::optional<QDateTime>(epoch()));
        }
    }

    // A personal record keeps the opt-out when asked to preserve it; a record with origin "org"
    // loses it even then.
    void onlyPersonalAccountsKeepTheOptOut()
    {
        QVERIFY(local(R"({"sync_id": "s-1"})", true).syncOptOut());
        const SipAccount org = local(R"({"sync_id": "s-1", "origin": "org"})", true);
        QCOMPARE(org.origin(), AccountOrigin::org);
        QVERIFY(!org.syncOptOut());
    }

    // Unknown codecs are dropped, keeping the order of the rest. A list left empty becomes
    // PCMU/8000. Repeats stay, and matching is case-sensitive: "pcmu/8000" is dropped while
    // "speex/8000" is kept.
    void codecNormalisation_data()
    {
        QTest::addColumn<QStringList>("received");
        QTest::addColumn<QStringList>("kept");
        QTest::newRow("unknown only") << QStringList{"opus/48000"} << QStringList{"PCMU/8000"};
        QTest::newRow("mixed") << QStringList{"PCMA/8000", "opus/48000", "PCMU/8000"}
                               << QStringList{"PCMA/8000", "PCMU/8000"};
        QTest::newRow("repeats stay")
                << QStringList{"G722/8000", "G722/8000"} << QStringList{"G722/8000", "G722/8000"};
        QTest::newRow("case matters")
                << QStringList{"pcmu/8000", "speex/8000"} << QStringList{"speex/8000"};
    }

    void codecNormalisation()
    {
        QFETCH(QStringList, received);
        QFETCH(QStringList, kept);
        QCOMPARE(DecryptedRemoteAccount::normalizeCodecs(received), kept);
    }

    // The body is compared as serialised text, so key order matters. "TCP" is sent as "tcp", the
    // user name "2002" is taken from the SIP URI, and the hub-form settings sit between transport
    // and credentials. The sync id, origin and caller-id group are not part of the body.
    void thePushPayloadHasTheHubsKeyOrder()
    {
        SipAccount::Fields fields;
        fields.label = QStringLiteral("自宅");
        fields.server = QStringLiteral("sip.example.jp:5070");
        fields.sipUri = QStringLiteral("sip:2002@example.jp");
        fields.sipDomain = QStringLiteral("example.jp");
        fields.password = QStringLiteral("secret");
        fields.displayName = QStringLiteral("佐藤");
        fields.transport = QStringLiteral("TCP");
        fields.advanced.keepAliveMethod = KeepAliveMethod::stun;
        fields.advanced.keepAliveInterval = 25;
        fields.advanced.dtmfMode = DtmfMode::sipInfo;
        fields.advanced.codecs = QStringList{"G722/8000", "PCMU/8000"};
        fields.syncId = QStringLiteral("s-9");
        fields.origin = AccountOrigin::hub;
        fields.callerIdPrefixGroupId = 3;
        const OrderedJsonObject payload =
                SipAccountSyncCoordinator::buildPushPayload(SipAccount(fields));
        QCOMPARE(payload.toJson(),
                 R"({"label":"自宅","display_name":"佐藤","server":"sip.example.jp:5070",)"
                 R"("sip_domain":"example.jp","transport":"tcp",)"
                         + settingsJson(fields.advanced, SettingsJsonForm::hub)
                         + R"(,"credentials_username":"2002","credentials_password":"secret"})");
    }
};

TAMSEL_TEST(SipAccountSyncRecordsTest)
#include "sip_account_sync_records_test.moc"

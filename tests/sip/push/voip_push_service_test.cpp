/*
 * Drives VoipPushService against the fake hub of HubAccountFixture, which also brings a
 * preferences file, a secret store and a captured log. Resume checks ask the hub for the push
 * status and then clear or keep the local push state. Other tests cover moving the extension
 * record into the key store, the enable payload's key order and limits, enabling and token
 * registration through platform hooks, and the firebase and CallKit entry points. SessionToken,
 * PreferencesStore and the service's own state are process-wide, so each test starts from
 * PushFixture, which resets the service on the way in and out.
 */
#include "support/hub_account_fixture.h"
#include "support/task_runner.h"
#include "support/test_registry.h"

#include "sip/accounts/upstream_auth_prefs.h"
#include "sip/push/call_kit_service.h"
#include "sip/push/push_notification_service.h"
#include "sip/push/voip_push_service.h"
#include "utils/preferences_store.h"
#include "utils/session_token.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

namespace {
using Response = FakeHub::Response;

// The push state a resume may clear.
void storePushState(HubAccountFixture &f)
{
    // The state lives in two places: the flag and device token in preferences, and the extension
    // record in the secret store. A clearing resume must empty all three.
    PreferencesStore::setBool("voip_push_enabled", true);
    PreferencesStore::setString("voip_push_token", "push-token");
    f.secrets->setValue("voip_push_ext", R"({"username":"300","password":"ext-pw"})");
}

// The fields map straight into the enable payload: host pbx.example.jp and port 5070 from the
// server, username 300 from the SIP URI, and the transport into transport_type_id.
SipAccount pushAccount(const QString &transport = QStringLiteral("TLS"))
{
    return SipAccount(SipAccount::Fields{.id = "org1",
                                         .label = "内線",
                                         .server = "pbx.example.jp:5070",
                                         .sipUri = "sip:300@pbx.example.jp",
                                         .password = "ext-pw",
                                         .transport = transport,
                                         .origin = AccountOrigin::org,
                                         .isPbxExtension = true});
}

// Resetting both when built and when destroyed keeps service state left by one test out of the
// next. The once-per-process token registration test depends on this.
struct PushFixture : HubAccountFixture
{
    PushFixture() { VoipPushService::resetForTest(); }
    ~PushFixture() { VoipPushService::resetForTest(); }
};

} // namespace

class VoipPushServiceTest : public QObject
{
    Q_OBJECT

private slots:
    // No session token is set, so the resume must not reach the hub. It must also leave the
    // preferences file byte for byte and the secret record as they were.
    void resumeWhileLoggedOutDoesNothing()
    {
        PushFixture f;
        storePushState(f);
        const QByteArray before = f.preferences.fileContent();
        runTask(VoipPushService::onAppResumed());
        QVERIFY(f.hub.requests().isEmpty());
        QCOMPARE(f.preferences.fileContent(), before);
        QVERIFY(f.secrets->contains("voip_push_ext"));
    }

    // Only a 200 whose JSON object has enabled as the boolean false clears. The text "false", a
    // list, a non-JSON body, another status or a refused connection all keep the state, and the
    // last three also log a line.
    void resumeAsksTheHubWithTheBearerToken_data()
    {
        QTest::addColumn<Response>("answer"); // status 0: the hub refuses connections
        QTest::addColumn<bool>("clears");
        QTest::addColumn<QString>("logLine"); // empty: none expected beyond the org line
        QTest::newRow("enabled false clears")
                << Response::json(200, QJsonObject{{"enabled", false}}) << true << "";
        QTest::newRow("enabled true keeps")
                << Response::json(200, QJsonObject{{"enabled", true}}) << false << "";
        QTest::newRow("enabled as a text keeps")
                << Response::json(200, QJsonObject{{"enabled", "false"}}) << false << "";
        QTest::newRow("a list body keeps") << Response::json(200, QJsonArray{false}) << false << "";
        QTest::newRow("a body that is no JSON keeps and logs")
                << Response::raw(200, "<html>maintenance</html>") << false
                << "VoipPushService.fetchStatusFromHub: GET /api/push/status 通信失敗（判断不能）";
        QTest::newRow("non-200 keeps and logs")
                << Response::json(503, QJsonObject{{"enabled", false}}) << false
                << "VoipPushService.fetchStatusFromHub: GET /api/push/status 非200 "
                   "status=503（判断不能・ローカル状態を維持）";
        QTest::newRow("a failed connection keeps and logs")
                << Response::empty(0) << false
                << "VoipPushService.fetchStatusFromHub: GET /api/push/status 通信失敗（判断不能）";
    }

    void resumeAsksTheHubWithTheBearerToken()
    {
        QFETCH(Response, answer);
        QFETCH(bool, clears);
        QFETCH(QString, logLine);
        PushFixture f;
        SessionToken::instance().setValue("hub-token");
        storePushState(f);
        const QByteArray before = f.preferences.fileContent();
        // Status 0 is a marker row: the hub refuses the connection instead of answering. No
        // request is recorded, so the request checks below are skipped.
        const bool refused = answer.status == 0;
        if (refused)
            f.hub.setRefusing(true);
        else
            f.hub.enqueue("GET", "/api/push/status", answer);

        runTask(VoipPushService::onAppResumed());
        if (!refused) {
            QCOMPARE(f.hub.requests().size(), 1);
            const FakeHub::Request &request = f.hub.requests().first();
            QCOMPARE(request.method, QByteArray("GET"));
            QCOMPARE(request.path, QStringLiteral("/api/push/status"));
            QCOMPARE(request.header("Authorization"), QByteArray("Bearer hub-token"));
            QCOMPARE(request.header("Accept"), QByteArray("application/json"));
            QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        }

        const QStringList messages = f.log.messages();
        // No platform account is set, so the first log message names no org.
        QCOMPARE(messages.first(), QStringLiteral("[VoipPush] onAppResumed: org=null"));
        // An expected log line may match a message exactly or only its start.
        if (!logLine.isEmpty())
            QVERIFY2(
                    messages.contains(logLine)
                            || std::any_of(messages.begin(), messages.end(),
                                           [&](const QString &m) { return m.startsWith(logLine); }),
                    qPrintable(messages.join('\n')));
        // The bearer token is sent in the header but must never appear in the log.
        QVERIFY(!f.log.contains("hub-token"));
        // Clearing writes the flag as false rather than removing it, but removes the token and the
        // secret record. Keeping means the preferences file is unchanged byte for byte.
        if (clears) {
            QCOMPARE(PreferencesStore::getBool("voip_push_enabled"), std::optional<bool>(false));
            QVERIFY(!PreferencesStore::contains("voip_push_token"));
            QVERIFY(!f.secrets->contains("voip_push_ext"));
        } else {
            QCOMPARE(f.preferences.fileContent(), before);
            QVERIFY(f.secrets->contains("voip_push_ext"));
        }
    }

    void anExtensionRecordLeftInPreferencesMovesToTheKeyStore()
    {
        PushFixture f;
        // The record starts out in preferences. After a resume it must sit only in the key store,
        // and the preferences file must hold no trace of the password.
        PreferencesStore::setString("voip_push_ext", R"({"password":"ext-pw"})");
        runTask(VoipPushService::onAppResumed());
        QVERIFY(!PreferencesStore::contains("voip_push_ext"));
        QVERIFY(!f.preferences.fileContent().contains("ext-pw"));
        QCOMPARE(f.secrets->values().value("voip_push_ext"),
                 QStringLiteral(R"({"password":"ext-pw"})"));
    }

    // While the key store holds the record for this run only, the preferences copy stays and
    // the move runs again; a hub that says push is off takes both copies away.
    void anExtensionRecordStaysInPreferencesUntilTheKeyStoreKeepsIt()
    {
        PushFixture f;
        const QString record = QStringLiteral(R"({"password":"ext-pw"})");
        PreferencesStore::setString("voip_push_ext", record);
        // In memory-only mode the key store would lose the record at exit, so the preferences copy
        // stays and the reason is logged.
        f.secrets->setMode(MemorySecureStore::Mode::memoryOnly);
        runTask(VoipPushService::onAppResumed());
        QCOMPARE(PreferencesStore::getString("voip_push_ext"), std::optional<QString>(record));
        QVERIFY(f.log.contains("[VoipPush] voip_push_ext: 鍵ストアがこの実行中だけの保持のため "
                               "preferences に残す（次回起動時に移動）"));

        // Once the store keeps records normally, the next resume finishes the move.
        f.secrets->setMode(MemorySecureStore::Mode::normal);
        runTask(VoipPushService::onAppResumed());
        QVERIFY(!PreferencesStore::contains("voip_push_ext"));
        QCOMPARE(f.secrets->values().value("voip_push_ext"), record);

        // A memory-only store would again keep the preferences copy, but a hub that answers
        // enabled false removes it anyway.
        PreferencesStore::setString("voip_push_ext", record);
        f.secrets->setMode(MemorySecureStore::Mode::memoryOnly);
        SessionToken::instance().setValue("hub-token");
        f.hub.enqueue("GET", "/api/push/status",
                      Response::json(200, QJsonObject{{"enabled", false}}));
        runTask(VoipPushService::onAppResumed());
        QVERIFY(!PreferencesStore::contains("voip_push_ext"));
    }

    // The hub reads the enable payload in its fixed key order.
    void enablePayload()
    {
        const SipAccount account = pushAccount();
        OrderedJsonObject payload = VoipPushService::buildEnablePayload(
                account, QString(40, 'v'), QStringLiteral("app.tamsel.sip"), QString(70, 'o'),
                "tok", QStringLiteral("digest"), QStringLiteral("asterisk"));
        // Long values are cut: 40 characters of app version become 32, and os_version, the text
        // "macos " plus 70 characters, is cut to its first 64. Platform is android, and sip_domain
        // and ipaddr are both the host.
        QCOMPARE(payload.toJson(),
                 R"({"token":"tok","platform":"android","sip_domain":"pbx.example.jp",)"
                 R"("ipaddr":"pbx.example.jp","username":"300","password":"ext-pw","port":5070,)"
                 R"("transport_type_id":"transport-tls","bundle_id":"app.tamsel.sip",)"
                 R"("app_version":")"
                         + QByteArray(32, 'v') + R"(","os_version":")"
                         + ("macos " + QByteArray(70, 'o')).left(64)
                         + R"(","auth_mode":"digest","realm":"asterisk"})");

        // An empty app version and bundle id drop their keys, and an empty OS version leaves just
        // macos. Without an auth mode neither auth_mode nor realm is sent, even though a realm was
        // given.
        payload =
                VoipPushService::buildEnablePayload(account, QString(), QString(), QString(), "tok",
                                                    std::nullopt, QStringLiteral("realm-ignored"));
        QCOMPARE(payload.keys(),
                 (QStringList{"token", "platform", "sip_domain", "ipaddr", "username", "password",
                              "port", "transport_type_id", "os_version"}));
        QCOMPARE(payload.toObject().value("os_version").toString(), QStringLiteral("macos"));
        // A missing OS version drops os_version, and an empty realm drops realm while auth_mode
        // stays.
        payload = VoipPushService::buildEnablePayload(account, QString(), QString(), std::nullopt,
                                                      "tok", QStringLiteral("digest"), QString());
        QCOMPARE(payload.keys(),
                 (QStringList{"token", "platform", "sip_domain", "ipaddr", "username", "password",
                              "port", "transport_type_id", "auth_mode"}));

        // Matching ignores case, and WS is sent as transport-udp.
        QCOMPARE(VoipPushService::transportTypeId("tls"), QStringLiteral("transport-tls"));
        QCOMPARE(VoipPushService::transportTypeId("Tcp"), QStringLiteral("transport-tcp"));
        QCOMPARE(VoipPushService::transportTypeId("WS"), QStringLiteral("transport-udp"));
    }

    void enableOnAPlatformWithPush()
    {
        PushFixture f;
        SessionToken::instance().setValue("hub-token");
        // With no platform hooks set the service has no device token, so enable fails.
        QVERIFY(!runTask(VoipPushService::enable(pushAccount()))); // the desktop has no token

        // The first hook supplies the device token and the second the push account, which is used
        // in the resume test below.
        VoipPushService::setPlatform({[] { return std::optional<QString>("device-token"); }, {}});
        const QString key = UpstreamAuthPrefs::accountKey(pushAccount());
        // A saved digest setting with realm asterisk for this account is what puts auth_mode and
        // realm at the end of the sent body.
        UpstreamAuthPrefs::save(key, "asterisk", true);
        f.hub.enqueue("POST", "/api/push/enable",
                      Response::json(200, QJsonObject{{"ext", QJsonObject{{"username", "300"}}}}));
        QVERIFY(runTask(VoipPushService::enable(pushAccount())));
        const QByteArray sentBytes = f.hub.requests().last().body;
        QVERIFY2(sentBytes.startsWith(
                         R"({"token":"device-token","platform":"android","sip_domain":)")
                         && sentBytes.endsWith(R"("auth_mode":"digest","realm":"asterisk"})"),
                 sentBytes.constData());
        // A successful enable marks push on, stores the device token in preferences, and stores
        // the ext object from the hub reply in the secret store.
        const QJsonObject sent = f.hub.requests().last().json();
        QCOMPARE(sent.value("auth_mode").toString(), QStringLiteral("digest"));
        QCOMPARE(sent.value("realm").toString(), QStringLiteral("asterisk"));
        QVERIFY(VoipPushService::isEnabled());
        QCOMPARE(PreferencesStore::getString("voip_push_token"),
                 std::optional<QString>("device-token"));
        QCOMPARE(QJsonDocument::fromJson(f.secrets->values().value("voip_push_ext").toUtf8())
                         .object(),
                 (QJsonObject{{"username", "300"}}));
        // The reply's ext carried no auth_mode, so the account's saved digest setting is turned
        // off.
        QVERIFY(!UpstreamAuthPrefs::activeDigest(key)); // no "auth_mode" counts as plaintext

        // A 422 makes enable fail and logs the hub's message, but the extension password from the
        // payload must not show up in the log.
        f.hub.enqueue("POST", "/api/push/enable",
                      Response::json(422, QJsonObject{{"message", "invalid sip"}}));
        QVERIFY(!runTask(VoipPushService::enable(pushAccount())));
        QVERIFY(f.log.contains("VoipPushService.enable: push 有効化に失敗 (POST /api/push/enable)  "
                               "ERROR: invalid sip"));
        QVERIFY(!f.log.contains("ext-pw"));
    }

    void theTokenIsRegisteredOncePerProcess()
    {
        PushFixture f;
        SessionToken::instance().setValue("hub-token");
        // There is no device token yet, so nothing is sent and the skip is logged.
        runTask(VoipPushService::ensureOrgTokenRegistered());
        QVERIFY(f.log.contains("[VoipPush] ensureOrgTokenRegistered: skip (token null/empty)"));

        VoipPushService::setPlatform({[] { return std::optional<QString>("device-token"); }, {}});
        f.hub.setDefault("POST", "/api/push/register-token", Response::json(200, QJsonObject{}));
        // The second call finds the same token already registered and sends nothing, so the hub
        // sees one POST.
        runTask(VoipPushService::ensureOrgTokenRegistered());
        runTask(VoipPushService::ensureOrgTokenRegistered());
        QCOMPARE(f.hub.requestsTo("POST", "/api/push/register-token").size(), 1);
        const QByteArray body = f.hub.requests().first().body;
        QVERIFY2(body.startsWith(R"({"token":"device-token","platform":"android")"),
                 body.constData());
        QVERIFY(f.log.contains("[VoipPush] ensureOrgTokenRegistered: skip (token unchanged)"));
    }

    void aResumeWithAPushAccountStoresItsExtensionRecord()
    {
        PushFixture f;
        SessionToken::instance().setValue("hub-token");
        // Only the account hook is set here, and its label appears as the org in the first log
        // line.
        VoipPushService::setPlatform({{}, [] { return std::optional<SipAccount>(pushAccount()); }});
        f.hub.enqueue("GET", "/api/push/status",
                      Response::json(200, QJsonObject{{"enabled", false}}));
        runTask(VoipPushService::onAppResumed());
        QVERIFY(f.log.contains("[VoipPush] onAppResumed: org=内線"));
        // With an extension the record stays, even when the hub says push is off.
        QCOMPARE(QJsonDocument::fromJson(f.secrets->values().value("voip_push_ext").toUtf8())
                         .object(),
                 (QJsonObject{{"username", "300"},
                              {"domain", "pbx.example.jp"},
                              {"port", 5070},
                              {"transport", "tls"},
                              {"password", "ext-pw"}}));
        // The password is stored in the record but never written to the log.
        QVERIFY(!f.log.contains("ext-pw"));
    }

    void dormantHooks()
    {
        PushFixture f;
        // Four messages go in. A call with CallKit unsupported is ignored, and a cancel with a
        // call id maps it to its UUID and folds it. A cancel without a call id finds nothing to
        // fold, and an unknown type logs nothing at all, as the exact message list below shows.
        runTask(firebaseMessagingBackgroundHandler({{"type", "sip_call"}, {"call_id", "c-1"}}));
        runTask(firebaseMessagingBackgroundHandler(
                {{"type", "sip_call_cancel"}, {"call_id", "c-1"}}));
        runTask(firebaseMessagingBackgroundHandler({{"type", "sip_call_cancel"}}));
        runTask(firebaseMessagingBackgroundHandler({{"type", "something"}}));
        const QString uuid = CallKitService::uuidForCallId("c-1").toString(QUuid::WithoutBraces);
        // The UUID for a call id is name-based with SHA-1, so the same call id gives the same UUID
        // each time.
        QCOMPARE(CallKitService::uuidForCallId("c-1").version(), QUuid::Sha1);
        QCOMPARE(f.log.messages(),
                 (QStringList{
                         "[CallKit] nativeIncoming: ignored (supported=false payload=present)",
                         "[CallKit] cancelIncoming: 着信キャンセルを受信 call_id=c-1 uuid=" + uuid
                                 + " currentUuid=- active=false answered=false rangForMs=-",
                         "[CallKit] cancelIncoming: CallKit を畳んだ uuid=" + uuid,
                         "[CallKit] cancelIncoming: 着信キャンセルを受信 call_id= uuid=- "
                         "currentUuid=- "
                         "active=false answered=false rangForMs=-",
                         "[CallKit] cancelIncoming: 畳む対象が無い（uuid 不明・既に終話済み）"}));
        QVERIFY(!CallKitService::isActive());
        // A blank caller number on its own gives no payload, while an integer number is accepted
        // and the name is trimmed.
        QVERIFY(!IncomingCallPayload::parse(QVariantMap{{"caller_number", ""}}));
        QCOMPARE(IncomingCallPayload::parse(
                         QVariantMap{{"caller_number", 5}, {"caller_name", " 山田 "}})
                         ->callerName,
                 QStringLiteral("山田"));
    }
};

TAMSEL_TEST(VoipPushServiceTest)
#include "voip_push_service_test.moc"

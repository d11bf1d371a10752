/*
 * Tests the kiosk controller against a fake hub and scripted key stores. It covers reading a
 * provisioning token out of a scanned value, turning the hub's credential JSON into a SIP account,
 * posting the device identifier, mapping the hub's answers to enter statuses, and writing and
 * clearing the kiosk flag, label and PIN. Each case builds its own fixture, either
 * HubAccountFixture or PreferencesFixture with a ScriptedKeyStore. The key-store cases reset the
 * KioskFlag singleton between simulated starts, so the flag's value has to come from the key store
 * or from the key-store journal.
 */
#include "support/hub_account_fixture.h"
#include "support/preferences_fixture.h"
#include "support/scripted_key_store.h"
#include "support/task_runner.h"
#include "support/test_registry.h"

#include "kiosk/kiosk_controller.h"
#include "kiosk/kiosk_credentials.h"
#include "kiosk/kiosk_flag.h"
#include "utils/key_store_journal.h"
#include "utils/network_exception.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QTest>

// These declarations let Response and KioskEnterStatus be used as QTest data columns in the _data
// functions below.
Q_DECLARE_METATYPE(FakeHub::Response)
Q_DECLARE_METATYPE(KioskEnterStatus)

namespace {

using Response = FakeHub::Response;

// The token is 17 characters of letters, digits, underscore and hyphen, so as a bare value it is
// above the 16 characters that parsesTheToken accepts, where 15 is rejected.
const QString token = QStringLiteral("AbCdEfGh_1234-xyz");
// This is the path every hub answer is queued on; each fetch of this token is expected to POST
// here.
const QString credentialsPath = QStringLiteral("/provisioning/") + token + "/kiosk-credentials";

// The full credential set, including kiosk_pin. The numeric port 5060 joins the host as
// "pbx.example.jp:5060", and the lowercase "udp" comes out as "UDP".
QJsonObject credentials()
{
    return QJsonObject{{"host", "pbx.example.jp"},
                       {"port", 5060},
                       {"username", "kiosk01"},
                       {"password", "pw-secret"},
                       {"domain", "pbx.example.jp"},
                       {"transport", "udp"},
                       {"label", "受付"},
                       {"kiosk_pin", "2468"}};
}

// Builds a fresh controller for each call and blocks on its task until it finishes. An exception
// from the task propagates out of runTask, which invalidCodesAndBrokenAnswers relies on.
KioskEnterResult fetch(FakeHub &hub, const QString &scanned)
{
    const KioskController controller;
    return runTask(controller.fetchFromScannedValue(hub.baseUrl(), scanned));
}

} // namespace

// Kiosk provisioning short of the engine: the token of a scanned code, the device identifier,
// the hub's credentials and the account they make.
class KioskControllerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // In the URL rows, the token is the segment after the first "/provisioning/", ending at the
    // next slash or query. A bare value is trimmed, ideographic space U+3000 included. A bare
    // value needs 16 characters, and a dot rejects it.
    void parsesTheToken_data()
    {
        QTest::addColumn<QString>("scanned");
        QTest::addColumn<QString>("token"); // empty: none
        QTest::newRow("whole url") << "https://hub.example.jp/provisioning/" + token << token;
        QTest::newRow("url with more after the token")
                << "https://hub.example.jp/provisioning/" + token + "/x?y=1" << token;
        QTest::newRow("first of two") << "/provisioning/abc/provisioning/def"
                                      << "abc";
        QTest::newRow("bare token with spaces") << "\u3000 " + token + " \n" << token;
        QTest::newRow("bare of 16") << "abcdefghijklmnop"
                                    << "abcdefghijklmnop";
        QTest::newRow("bare of 15") << "abcdefghijklmno"
                                    << "";
        QTest::newRow("bare with a dot") << "abcdefghijklmnop.q"
                                         << "";
        QTest::newRow("path without token") << "https://hub.example.jp/provisioning/"
                                            << "";
        QTest::newRow("empty") << ""
                               << "";
    }

    void parsesTheToken()
    {
        QFETCH(QString, scanned);
        QFETCH(QString, token);
        // value_or(QString()) turns "no token" into an empty string, which the rows use to mean
        // none.
        QCOMPARE(KioskController::parseToken(scanned).value_or(QString()), token);
    }

    void credentialsMakeTheKioskAccount()
    {
        // The second argument, not the JSON's own label, sets the account label. Because the
        // domain equals the host, sipUri stays the bare username "kiosk01"; compare the "other
        // domain" row in credentialsEdges.
        const SipAccount account = sipAccountFromKioskCredentials(credentials(), "受付");
        QCOMPARE(account.id(), QStringLiteral("kiosk-device-account"));
        QCOMPARE(account.label(), QStringLiteral("受付"));
        QCOMPARE(account.server(), QStringLiteral("pbx.example.jp:5060"));
        QCOMPARE(account.sipUri(), QStringLiteral("kiosk01"));
        QCOMPARE(account.sipDomain(), QStringLiteral("pbx.example.jp"));
        QCOMPARE(account.password(), QStringLiteral("pw-secret"));
        QCOMPARE(account.transport(), QStringLiteral("UDP"));
        // The codec list, the OPTIONS keep-alive every 15, auto DTMF and the local origin are
        // fixed by the conversion, since the JSON has no such keys.
        QCOMPARE(account.codecs(), QStringList{"PCMU/8000"});
        QCOMPARE(account.keepAliveMethod(), KeepAliveMethod::options);
        QCOMPARE(account.keepAliveInterval(), 15);
        QCOMPARE(account.dtmfMode(), DtmfMode::auto_);
        QCOMPARE(account.origin(), AccountOrigin::local);
        QVERIFY(account.displayName().isEmpty() && !account.syncId() && !account.isPbxExtension());
    }

    void credentialsEdges_data()
    {
        QTest::addColumn<QJsonObject>("json");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("sipUri");
        QTest::addColumn<QString>("transport");
        QTest::newRow("no port, tls")
                << QJsonObject{{"host", "pbx.example.jp"}, {"username", "k1"}, {"transport", "tls"}}
                << "pbx.example.jp"
                << "k1"
                << "TLS";
        QTest::newRow("empty port")
                << QJsonObject{{"host", "h"}, {"port", ""}, {"username", "k1"}} << "h"
                << "k1"
                << "UDP";
        // A domain of its own: the registration must go to it, not to the host.
        QTest::newRow("other domain") << QJsonObject{{"host", "10.0.0.5"},
                                                     {"port", "5070"},
                                                     {"username", "k1"},
                                                     {"domain", "tenant.example.jp"}}
                                      << "10.0.0.5:5070"
                                      << "sip:k1@tenant.example.jp"
                                      << "UDP";
        QTest::newRow("nothing") << QJsonObject() << ""
                                 << ""
                                 << "UDP";
    }

    void credentialsEdges()
    {
        QFETCH(QJsonObject, json);
        QFETCH(QString, server);
        QFETCH(QString, sipUri);
        QFETCH(QString, transport);
        const SipAccount account = sipAccountFromKioskCredentials(json, "x");
        QCOMPARE(account.server(), server);
        QCOMPARE(account.sipUri(), sipUri);
        QCOMPARE(account.transport(), transport);
    }

    // The request carries the device's identifier and no login, also while a hub login is held;
    // the identifier is the same at every attempt, also after leaving kiosk mode.
    void postsTheDeviceUidWithoutALogin()
    {
        HubAccountFixture f;
        // A hub login token is set on purpose, so the missing Authorization header shows the
        // request ignores it.
        AuthService::setToken(QStringLiteral("tok-9"));
        f.hub.enqueue("POST", credentialsPath, Response::json(200, credentials()));
        const KioskEnterResult first = fetch(f.hub, "https://hub/provisioning/" + token);
        QCOMPARE(first.status, KioskEnterStatus::success);
        QCOMPARE(first.account->label(), QStringLiteral("受付"));
        QCOMPARE(first.kioskPin.value_or("<none>"), QStringLiteral("2468"));

        const QList<FakeHub::Request> seen = f.hub.requestsTo("POST", credentialsPath);
        QCOMPARE(seen.size(), 1);
        const FakeHub::Request &request = seen.first();
        QVERIFY(!request.hasHeader("Authorization"));
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(request.header("Accept"), QByteArray("application/json"));
        const QString uid = request.json().value("device_uid").toString();
        // This is a lowercase version-4 UUID: the third group starts with 4 and the fourth group
        // with 8, 9, a or b.
        static const QRegularExpression uuid4(QStringLiteral(
                "^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
        QVERIFY2(uuid4.match(uid).hasMatch(), qPrintable(uid));
        // The identifier is kept under kiosk_device_uid, and that stored value is what the later
        // fetch reuses.
        QCOMPARE(f.secrets->values().value("kiosk_device_uid"), uid);

        // Activating and then leaving kiosk mode removes the flag, PIN and label but not
        // kiosk_device_uid (see flagAndPin), so the 409 attempt below still posts the first uid.
        runTask(KioskController().activate("受付", "2468"));
        runTask(KioskController().exit());
        f.hub.enqueue("POST", credentialsPath, Response::json(409, QJsonObject()));
        QCOMPARE(fetch(f.hub, token).status, KioskEnterStatus::alreadyRegistered);
        QCOMPARE(f.hub.requestsTo("POST", credentialsPath).last().json().value("device_uid"),
                 QJsonValue(uid));
    }

    void answersByStatus_data()
    {
        QTest::addColumn<Response>("answer");
        QTest::addColumn<KioskEnterStatus>("status");
        QTest::addColumn<QString>("label");
        // Only 409 has a status of its own. Any other error, or a 200 that is JSON but not an
        // object, gives failed. A 200 object with an empty label gets the default label "据え置き端末".
        QTest::newRow("409") << Response::json(409, QJsonObject())
                             << KioskEnterStatus::alreadyRegistered << "";
        QTest::newRow("404") << Response::json(404, QJsonObject()) << KioskEnterStatus::failed
                             << "";
        QTest::newRow("500") << Response::raw(500, "oops") << KioskEnterStatus::failed << "";
        QTest::newRow("200 list") << Response::json(200, QJsonArray{1, 2})
                                  << KioskEnterStatus::failed << "";
        QTest::newRow("200 without label or pin")
                << Response::json(200, QJsonObject{{"host", "h"}, {"label", ""}})
                << KioskEnterStatus::success << "据え置き端末";
    }

    void answersByStatus()
    {
        QFETCH(Response, answer);
        QFETCH(KioskEnterStatus, status);
        QFETCH(QString, label);
        HubAccountFixture f;
        f.hub.enqueue("POST", credentialsPath, answer);
        const KioskEnterResult result = fetch(f.hub, token);
        QCOMPARE(result.status, status);
        if (status == KioskEnterStatus::success) {
            QCOMPARE(result.account->label(), label);
            QCOMPARE(result.kioskPin.value_or("<none>"), QString());
        } else {
            // On every status other than success, neither an account nor a PIN is returned.
            QVERIFY(!result.account && !result.kioskPin);
        }
    }

    // No token: nothing is asked. No answer, or a 200 that is not JSON: the task fails.
    void invalidCodesAndBrokenAnswers()
    {
        HubAccountFixture f;
        // An unparseable value returns invalidQr before any request is sent, and no device
        // identifier is created for it.
        QCOMPARE(fetch(f.hub, "not a code").status, KioskEnterStatus::invalidQr);
        QVERIFY(f.hub.requests().isEmpty());
        QVERIFY(!f.secrets->contains("kiosk_device_uid"));

        f.hub.enqueue("POST", credentialsPath, Response::raw(200, "<html>"));
        // A 200 whose body is not JSON throws, unlike the "200 list" row, which returns failed.
        QVERIFY_THROWS_EXCEPTION(std::exception, fetch(f.hub, token));
        f.hub.setRefusing(true);
        // With the hub refusing connections, the failure surfaces specifically as
        // NetworkException.
        QVERIFY_THROWS_EXCEPTION(NetworkException, fetch(f.hub, token));
    }

    void flagAndPin()
    {
        HubAccountFixture f;
        const KioskController controller;
        // With no PIN stored, verifyPin accepts any entry.
        QVERIFY(!runTask(controller.isActive()));
        QVERIFY(runTask(controller.verifyPin("anything")));
        runTask(controller.activate("受付", "2468"));
        QVERIFY(runTask(controller.isActive()));
        QVERIFY(runTask(controller.hasPin()));
        QVERIFY(runTask(controller.verifyPin(" 2468\u3000")));
        QVERIFY(!runTask(controller.verifyPin("2469")));
        // The identifier is written just before exit to show that exit leaves it as the only key
        // left.
        f.secrets->setValue("kiosk_device_uid", "uid-1");
        runTask(controller.exit());
        QVERIFY(!runTask(controller.isActive()));
        QVERIFY(!runTask(controller.hasPin()));
        QCOMPARE(f.secrets->values().keys(), QStringList{"kiosk_device_uid"});
        QStringList writes;
        // Reads are dropped so that only the order of writes and removals is checked. activate
        // writes the PIN, then the label, then the flag; exit removes the flag first.
        for (const QString &operation : f.secrets->operations())
            if (!operation.startsWith("read:"))
                writes << operation;
        // The flag goes last: no start finds a kiosk without its PIN.
        QCOMPARE(writes,
                 (QStringList{"write:kiosk_pin", "write:kiosk_label", "write:kiosk_active",
                              "remove:kiosk_active", "remove:kiosk_pin", "remove:kiosk_label"}));

        // An empty PIN counts as no PIN: hasPin is false, and an empty entry verifies.
        runTask(controller.activate("受付", ""));
        QVERIFY(!runTask(controller.hasPin()));
        QVERIFY(runTask(controller.verifyPin("")));
    }

    // A flag the key store does not tell is not known, never "off"; what it did not take is owed
    // in the key-store journal, decides the flag meanwhile (at the next start too), and is carried
    // out once the key store answers.
    void aFlagTheKeyStoreDoesNotTellIsNotKnown_data()
    {
        using Operation = ScriptedKeyStore::Operation;
        QTest::addColumn<QString>("step"); // "read", "turn on", "leave"
        QTest::addColumn<int>("operation");
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("meanwhile"); // "unknown", "on", "off"
        QTest::addColumn<bool>("heldOnceHealthy");
        // The faults and operations are carried as ints because the columns are int; they are cast
        // back when scripted.
        const int refuse = int(ScriptedKeyStore::Fault::refuse);
        const int timeOut = int(ScriptedKeyStore::Fault::timeOut);
        // A failed read leaves the flag unknown, and once the store heals, the "on" that activate
        // wrote is found. A failed write on turning on is "on" meanwhile through the journal. A
        // refused removal is "off" meanwhile and is carried out later, so the key is gone.
        QTest::newRow("read refused (on)")
                << "read" << int(Operation::read) << refuse << "unknown" << true;
        QTest::newRow("read timed out (on)")
                << "read" << int(Operation::read) << timeOut << "unknown" << true;
        QTest::newRow("flag write refused")
                << "turn on" << int(Operation::write) << refuse << "on" << true;
        QTest::newRow("flag write timed out")
                << "turn on" << int(Operation::write) << timeOut << "on" << true;
        QTest::newRow("removal refused")
                << "leave" << int(Operation::remove) << refuse << "off" << false;
    }

    void aFlagTheKeyStoreDoesNotTellIsNotKnown()
    {
        QFETCH(QString, step);
        QFETCH(int, operation);
        QFETCH(int, fault);
        QFETCH(QString, meanwhile);
        QFETCH(bool, heldOnceHealthy);

        PreferencesFixture preferences;
        ScriptedKeyStore keyStore;
        keyStore.install(std::chrono::milliseconds(100));
        // Clears the singleton's cached flag so this run starts with nothing known.
        KioskFlag::instance().resetForTest();
        const KioskController controller;
        if (step != "turn on") {
            runTask(controller.activate("受付", "2468"));
            // The flag is read at a start after it was turned on: this run knows what it wrote.
            keyStore.install(std::chrono::milliseconds(100));
        }
        // The fault hits only this operation on kiosk_active; the PIN and label writes go through.
        keyStore.script(ScriptedKeyStore::Operation(operation), "kiosk_active",
                        ScriptedKeyStore::Fault(fault), std::chrono::milliseconds(50));
        // Maps the optional flag onto the three words of the meanwhile column.
        const auto known = [](const std::optional<bool> &flag) {
            return !flag    ? QStringLiteral("unknown")
                    : *flag ? QStringLiteral("on")
                            : QStringLiteral("off");
        };
        if (step == "turn on")
            runTask(controller.activate("受付", "2468"));
        else if (step == "leave")
            runTask(controller.exit());
        // The controller's read and the singleton's cached value must agree.
        QCOMPARE(known(runTask(controller.readFlag())), meanwhile);
        QCOMPARE(known(KioskFlag::instance().value()), meanwhile);

        // The next start, before the key store answers: the journal decides as this run did.
        keyStore.install(std::chrono::milliseconds(100));
        // Clearing the cache again, with the fault still scripted, leaves the journal as the only
        // source for this read.
        KioskFlag::instance().resetForTest();
        QCOMPARE(known(runTask(controller.readFlag())), meanwhile);

        // With the scripts gone the store answers, and readFlagAgain carries out what the journal
        // owes. Afterwards the key exists exactly when the flag is on, and the journal is empty.
        keyStore.clearScripts();
        runTask(KioskController::readFlagAgain());
        QCOMPARE(KioskFlag::instance().value(), std::optional<bool>(heldOnceHealthy));
        QCOMPARE(keyStore.contains("kiosk_active"), heldOnceHealthy);
        QVERIFY(KeyStoreJournal::entries().isEmpty());
    }

    // A PIN the key store does not take leaves kiosk mode off: no kiosk without its PIN.
    void aPinNotStoredLeavesKioskModeOff()
    {
        PreferencesFixture preferences;
        ScriptedKeyStore keyStore;
        keyStore.install(std::chrono::milliseconds(100));
        KioskFlag::instance().resetForTest();
        // Only the PIN write is refused. Because activate writes the PIN first and throws, the
        // flag is never written.
        keyStore.script(ScriptedKeyStore::Operation::write, "kiosk_pin",
                        ScriptedKeyStore::Fault::refuse);
        const KioskController controller;
        QVERIFY_THROWS_EXCEPTION(std::exception, runTask(controller.activate("受付", "2468")));
        QVERIFY(!keyStore.contains("kiosk_active"));
        QVERIFY(!runTask(controller.isActive()));
    }
};

TAMSEL_TEST(KioskControllerTest)
#include "kiosk_controller_test.moc"

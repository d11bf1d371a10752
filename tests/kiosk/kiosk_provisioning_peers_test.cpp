/*
 * Runs kiosk provisioning end to end with the real SIP engine against a local kamailio registrar
 * that knows one user, and checks that the kiosk account replaces the stored ones only after the
 * registrar accepts it. initTestCase starts the server and installs the engine module before any
 * test case runs. cleanupTestCase removes the engine before it stops the server. Each test case
 * builds its own hub fixture, and provision seeds an earlier active account, queues the hub's
 * credentials answer, fetches and installs, then disposes the client. The test cases then read
 * back the repository and the fixture's secrets to see what stayed.
 */
#include "support/hub_account_fixture.h"
#include "support/kamailio_server.h"
#include "support/task_runner.h"
#include "support/test_registry.h"

#include "kiosk/kiosk_controller.h"
#include "kiosk/kiosk_registration_refused.h"
#include "sip/accounts/account_repository.h"
#include "sip/engine/sip_engine_channel.h"
#include "sip/engine/sip_engine_module.h"
#include "sip/sip_client.h"

#include <QTest>

namespace {

const QString token = QStringLiteral("AbCdEfGh_1234-xyz");
// The controller posts to this path for the token, and the fake hub answers only the method and
// path that a response was queued for.
const QString credentialsPath = QStringLiteral("/provisioning/") + token + "/kiosk-credentials";

// The account that a refused install must leave in place. Its id "a1" is also saved as the active
// id before each provisioning.
SipAccount earlierAccount()
{
    SipAccount::Fields fields;
    fields.id = QStringLiteral("a1");
    fields.label = QStringLiteral("会社");
    fields.server = QStringLiteral("pbx.example.jp");
    fields.sipUri = QStringLiteral("sip:a1@pbx.example.jp");
    fields.password = QStringLiteral("pw-1");
    return SipAccount(fields);
}

// Reduces each account to "id/password", so one comparison checks which accounts exist and that
// their passwords survived. For example, the earlier account gives "a1/pw-1".
QStringList summaries(const QList<SipAccount> &accounts)
{
    QStringList list;
    for (const SipAccount &account : accounts)
        list << account.id() + "/" + account.password();
    return list;
}

} // namespace

// Provisioning with the real engine against kamailio on 127.0.0.1: the kiosk account is stored
// only once the registrar has accepted it.
class KioskProvisioningPeersTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<KamailioServer> _server;

    void provision(HubAccountFixture &f, const QString &password, bool expectSuccess)
    {
        // The earlier state is seeded before the request, so a refusal can be checked against
        // known accounts and a known active id.
        runTask(AccountRepository::saveAll(QList<SipAccount>{earlierAccount()}));
        runTask(AccountRepository::saveActiveId(QStringLiteral("a1")));
        // The answer points the engine at the server's real port on 127.0.0.1. Only the password
        // differs between the test cases: the server was started with kiosk01/pw-kiosk, so "wrong"
        // fails the registrar's challenge.
        f.hub.enqueue("POST", credentialsPath,
                      FakeHub::Response::json(200,
                                              QJsonObject{{"host", "127.0.0.1"},
                                                          {"port", int(_server->sipPort())},
                                                          {"username", "kiosk01"},
                                                          {"password", password},
                                                          {"domain", KamailioServer::domain()},
                                                          {"transport", "udp"},
                                                          {"label", "受付"},
                                                          {"kiosk_pin", "2468"}}));
        const KioskController controller;
        const KioskEnterResult result =
                runTask(controller.fetchFromScannedValue(f.hub.baseUrl(), token));
        // Fetching must succeed in both test cases, so any difference comes from the install step
        // alone.
        QCOMPARE(result.status, KioskEnterStatus::success);
        bool installed = true;
        try {
            runTask(controller.install(*result.account, *result.kioskPin, "TamselSIP-Kiosk/test"),
                    30000);
        } catch (const KioskRegistrationRefused &refusal) {
            qInfo() << "install refused:" << refusal.what() << refusal.code();
            installed = false;
            // What the real engine reports for kamailio's challenge answered wrongly is told
            // apart from a registrar that cannot be reached.
            QVERIFY(refusal.refusesCredentials());
        } catch (const std::exception &error) {
            qInfo() << "install failed:" << error.what();
            installed = false;
            QVERIFY2(expectSuccess, "a refused registration must come as a refusal");
        }
        QCOMPARE(installed, expectSuccess);
        // Disposes the client so that a registration from this test case does not carry into the
        // next one.
        runTask(SipClient().dispose());
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The server knows a single user. A start failure is reported with the server's own
        // problem text.
        _server = std::make_unique<KamailioServer>(
                QList<KamailioServer::User>{{"kiosk01", "pw-kiosk"}});
        QVERIFY2(_server->start(), qPrintable(_server->problem()));
        // The real engine module becomes the channel's instance for every test case in this class.
        SipEngineChannel::setInstance(std::make_unique<SipEngineModule>());
    }

    void cleanupTestCase()
    {
        // The engine is removed before the server is reset.
        SipEngineChannel::setInstance(nullptr);
        _server.reset();
    }

    // On acceptance the kiosk account, stored under the id "kiosk-device-account", is the only one
    // left and is active. The hub's label and PIN land in the secrets along with the active flag.
    void anAcceptedRegistrationInstallsTheAccount()
    {
        HubAccountFixture f;
        provision(f, "pw-kiosk", true);
        QCOMPARE(summaries(runTask(AccountRepository::loadAll())),
                 QStringList{"kiosk-device-account/pw-kiosk"});
        QCOMPARE(AccountRepository::loadActiveId().value_or(""),
                 QStringLiteral("kiosk-device-account"));
        QCOMPARE(f.secrets->values().value("kiosk_active"), QStringLiteral("1"));
        QCOMPARE(f.secrets->values().value("kiosk_pin"), QStringLiteral("2468"));
        QCOMPARE(f.secrets->values().value("kiosk_label"), QStringLiteral("受付"));
    }

    // Kamailio refuses the credentials: every earlier account and password is as it was.
    void aRefusedRegistrationLeavesTheAccounts()
    {
        // Besides the accounts and the active id, neither the kiosk flag nor a password for the
        // kiosk account may reach the secrets.
        HubAccountFixture f;
        provision(f, "wrong", false);
        QCOMPARE(summaries(runTask(AccountRepository::loadAll())), QStringList{"a1/pw-1"});
        QCOMPARE(AccountRepository::loadActiveId().value_or(""), QStringLiteral("a1"));
        QVERIFY(!f.secrets->contains("kiosk_active"));
        QVERIFY(!f.secrets->contains(AccountRepository::passwordKeyFor("kiosk-device-account")));
    }
};

TAMSEL_TEST(KioskProvisioningPeersTest)
#include "kiosk_provisioning_peers_test.moc"

/*
 * Tests the SIP registration path against a scripted engine. It covers registerSipAccount
 * (initialize, then register), RegistrationCoordinator's co-registration of an org extension, the
 * chain that puts registrations in order, and the rules for hub org selection, SIP hosts, derived
 * connections and login usability. Each engine test builds an EngineFixture, runs tasks with
 * runTask or collects them with collectVoid, and then compares the engine's recorded method names
 * and arguments with the captured log lines. The engine's hold/release pauses a method so a test
 * can watch the order of calls, and failOnce makes the next call of a method fail. ShortLinkBound
 * shrinks the chain's per-task bound for one test.
 */
#include "failure_text.h"

#include "support/advanced_settings_sample.h"
#include "support/log_capture.h"
#include "support/scripted_sip_engine.h"
#include "support/task_runner.h"
#include "support/test_registry.h"

#include "sip/accounts/kiosk_account.h"
#include "sip/accounts/registration_chain.h"
#include "sip/accounts/registration_coordinator.h"
#include "sip/accounts/registration_rules.h"
#include "sip/accounts/sip_registration_status.h"
#include "utils/timeout_exception.h"
#include "variant/app_variant.h"

#include <QTest>

// Lets SipAccount, and QList<SipAccount>, be carried in QTest data columns, as
// selectHubOrgAccount_data does.
Q_DECLARE_METATYPE(SipAccount)

namespace {

// Passed to every registration; the first test expects it to reach initialize unchanged as the
// userAgent argument.
const QString userAgent = QStringLiteral("TamselSIP/1.2.3 (Mac)");

// A primary account whose values all differ from the defaults: port 5070 in the server, lower-case
// tcp, a bad-certificate allowance, CRLF keep-alive every 25 s, SIP INFO DTMF and two codecs. Each
// one shows up as its own entry in the initialize or register arguments.
SipAccount primaryAccount()
{
    return SipAccount(SipAccount::Fields{.id = "p1",
                                         .label = "個人",
                                         .server = "sip.example.jp:5070",
                                         .sipUri = "sip:100@tenant.example.jp",
                                         .password = "primary-pw",
                                         .displayName = "山田",
                                         .transport = "tcp",
                                         .advanced = {.allowBadCert = true,
                                                      .keepAliveMethod = KeepAliveMethod::crlf,
                                                      .keepAliveInterval = 25,
                                                      .dtmfMode = DtmfMode::sipInfo,
                                                      .codecs = {"PCMA/8000", "G722/8000"}}});
}

// An org PBX extension with an upper-case "TLS" transport and no port in its server; the tests
// expect it to come out as "tls" on port 5061. The server parameter lets a test change only the
// port, which changes the registration signature.
SipAccount orgExtension(const QString &server = QStringLiteral("pbx.example.jp"))
{
    return SipAccount(SipAccount::Fields{.id = "org1",
                                         .label = "内線",
                                         .server = server,
                                         .sipUri = "sip:300@pbx.example.jp",
                                         .password = "ext-pw",
                                         .displayName = "内線300",
                                         .transport = "TLS",
                                         .origin = AccountOrigin::org,
                                         .isPbxExtension = true});
}

// A minimal org account with only an id, a server and the extension flag, for the hub-selection
// table.
SipAccount orgAccount(const QString &id, const QString &server, bool extension = false)
{
    return SipAccount(SipAccount::Fields{
            .id = id, .server = server, .origin = AccountOrigin::org, .isPbxExtension = extension});
}

// The chain's bound shortened for one test.
struct ShortLinkBound
{
    // Sets the chain's bound for as long as the object lives. A failing QCOMPARE returns from the
    // test function, so the destructor still puts defaultRegistrationLinkTimeout back for the
    // tests that follow.
    explicit ShortLinkBound(std::chrono::milliseconds bound) { setRegistrationLinkTimeout(bound); }
    ~ShortLinkBound() { setRegistrationLinkTimeout(defaultRegistrationLinkTimeout); }
};

// True when the task ended with a time-out.
bool timedOut(const TaskRunnerDetail::Outcome &outcome)
{
    // A task that ended without an error did not time out.
    if (!outcome.error)
        return false;
    // An exception_ptr can only be matched by type once it is rethrown, so the error is rethrown
    // and caught here.
    try {
        std::rethrow_exception(outcome.error);
    } catch (const TimeoutException &) {
        return true;
    } catch (...) { }
    return false;
}

// A fresh scripted engine with the initialised flag cleared, and a log of its own.
struct EngineFixture
{
    // Members are built in declaration order: the log exists before the engine is installed, and
    // the client is built last. Resetting the status clears the initialised flag, so each test's
    // first registration is expected to start with initialize.
    EngineFixture() : engine(ScriptedSipEngine::installFresh())
    {
        SipRegistrationStatus::resetForTest();
    }

    LogCapture log;
    ScriptedSipEngine &engine;
    SipClient client;
};

} // namespace

class RegistrationChainTest : public QObject
{
    Q_OBJECT

private slots:
    // The expected argument maps are built by withSettingArguments from the listed entries and the
    // account's advanced settings, one map for each engine method.
    void registerSipAccountInitialisesThenRegistersWithTheAccountsSettings()
    {
        EngineFixture f;
        runTask(registerSipAccount(f.client, primaryAccount(), userAgent));
        QCOMPARE(f.engine.methods(), (QStringList{"initialize", "register"}));
        const AdvancedSettings &settings = primaryAccount().advanced();
        // "sip.example.jp:5070" is split into serverHost and serverPort, and the transport keeps
        // its lower-case spelling.
        QCOMPARE(f.engine.invocations().at(0).arguments,
                 withSettingArguments({{"serverHost", "sip.example.jp"},
                                       {"serverPort", 5070},
                                       {"transport", "tcp"},
                                       {"allowBadCert", true},
                                       {"userAgent", userAgent},
                                       {"codecs", QStringList{"PCMA/8000", "G722/8000"}},
                                       {"dtmfMode", "sipInfo"}},
                                      "initialize", settings));
        QCOMPARE(f.engine.invocations().at(1).arguments,
                 withSettingArguments({{"username", "100"},
                                       {"password", "primary-pw"},
                                       {"domain", "tenant.example.jp"},
                                       {"displayName", "山田"},
                                       {"keepAliveMethod", "crlf"},
                                       {"keepAliveInterval", 25}},
                                      "register", settings));
        // Initialised again for every primary registration, whatever the flag says.
        runTask(registerSipAccount(f.client, primaryAccount(), userAgent));
        QCOMPARE(f.engine.count("initialize"), 2);
        // The password may reach the engine but never the log.
        QVERIFY(!f.log.contains("primary-pw"));
    }

    void aFailedInitializeEndsTheTaskWithoutRegister()
    {
        EngineFixture f;
        // Only the next initialize fails; the assertion below checks that register is never
        // reached after it.
        f.engine.failOnce("initialize", "INIT", "transport unavailable");
        QVERIFY(failureOf(registerSipAccount(f.client, primaryAccount(), userAgent))
                        .contains("transport unavailable"));
        QCOMPARE(f.engine.methods(), QStringList{"initialize"});
    }

    void registrationsRunOneAfterAnotherInCallOrder()
    {
        EngineFixture f;
        RegistrationCoordinator coordinator(f.client);
        const QList<SipAccount> accounts = {primaryAccount(), orgExtension()};
        // register is held, so the first task stays in the chain. failOnce then makes that held
        // register fail once it is released.
        f.engine.hold("register");
        f.engine.failOnce("register", "REG", "first fails");

        TaskRunnerDetail::Outcome first, second, third;
        // Three tasks are queued in this order: the primary, the org co-registration, and a
        // primary on another server.
        auto a = TaskRunnerDetail::collectVoid(
                registerSipAccount(f.client, primaryAccount(), userAgent), &first);
        auto b = TaskRunnerDetail::collectVoid(
                coordinator.ensureOrgRegistered(accounts, primaryAccount(), userAgent), &second);
        SipAccount::Fields other = primaryAccount().fields();
        other.server = "other.example.jp";
        auto c = TaskRunnerDetail::collectVoid(
                registerSipAccount(f.client, SipAccount(other), userAgent), &third);

        QTRY_COMPARE(f.engine.count("register"), 1);
        // A fixed pause with no condition: if the chain let a later task through, its calls would
        // show up in the list within this time.
        QTest::qWait(50); // the chain must not let later tasks through meanwhile
        QCOMPARE(f.engine.methods(), (QStringList{"initialize", "register"}));

        f.engine.release("register");
        QTRY_VERIFY(first.done && second.done && third.done);
        QVERIFY(first.error);   // its failure reaches only its own caller
        QVERIFY(!second.error); // and holds up nobody
        QVERIFY(!third.error);
        // The extension's ensureInitialized finds the flag set by the first initialize.
        QCOMPARE(f.engine.methods(),
                 (QStringList{"initialize", "register", "registerAccount", "initialize",
                              "register"}));
        // Invocation 3 is the third task's initialize, carrying the changed server as its host.
        QCOMPARE(f.engine.invocations().at(3).arguments.value("serverHost").toString(),
                 QStringLiteral("other.example.jp"));
    }

    // A task whose engine call never answers holds the chain only for its bound: its caller
    // gets a time-out, the next registration goes ahead, and the stuck task, once its call
    // answers at last, ends on its own and says so.
    void aStuckTaskHoldsTheChainOnlyForItsBound()
    {
        EngineFixture f;
        // At 200 ms the held register outlasts the bound at once, so the test does not wait for
        // the default bound.
        const ShortLinkBound bound(std::chrono::milliseconds(200));
        RegistrationCoordinator coordinator(f.client);
        f.engine.hold("register");

        TaskRunnerDetail::Outcome stuck, next;
        auto a = TaskRunnerDetail::collectVoid(
                registerSipAccount(f.client, primaryAccount(), userAgent), &stuck);
        auto b = TaskRunnerDetail::collectVoid(
                coordinator.ensureOrgRegistered({primaryAccount(), orgExtension()},
                                                primaryAccount(), userAgent),
                &next);
        // The next task runs while the stuck task's register is still held; waiting for it is
        // enough to show the chain moved on.
        QTRY_VERIFY(next.done);
        QVERIFY(!next.error);
        // The stuck caller has already been answered with a time-out, even though its engine call
        // has not answered yet.
        QVERIFY(stuck.done);
        QVERIFY(timedOut(stuck));
        QCOMPARE(f.engine.methods(), (QStringList{"initialize", "register", "registerAccount"}));
        QCOMPARE(coordinator.registeredOrgId(), std::optional<QString>("org1"));
        QCOMPARE(f.log.messages("registration-chain"),
                 QStringList{"a registration task took longer than 200 ms; the next one goes "
                             "ahead"});

        // Once the held register answers, the stuck task ends by itself and a second chain line
        // reports how it ended.
        f.engine.release("register");
        QTRY_COMPARE(f.log.messages("registration-chain").size(), 2);
        QCOMPARE(f.log.messages("registration-chain").last(),
                 QStringLiteral("a registration task that ran past its bound has ended; it "
                                "succeeded"));
        // The chain goes on as before.
        runTask(registerSipAccount(f.client, primaryAccount(), userAgent));
        QCOMPARE(f.engine.count("register"), 2);
    }

    void theExtensionRegistersBesideThePrimaryOnItsOwnServer()
    {
        EngineFixture f;
        RegistrationCoordinator coordinator(f.client);
        // With no selected account and nothing initialised, initialize takes the extension's own
        // settings, so its transport "TLS" reaches the engine as "tls".
        runTask(coordinator.ensureOrgRegistered({primaryAccount(), orgExtension()}, std::nullopt,
                                                userAgent));
        // Nothing initialised yet: ensureInitialized uses the extension's own settings.
        QCOMPARE(f.engine.methods(), (QStringList{"initialize", "registerAccount"}));
        QCOMPARE(f.engine.invocations().at(0).arguments.value("transport").toString(),
                 QStringLiteral("tls"));
        // The extension sets no advanced fields. The expected allowBadCert false, OPTIONS
        // keep-alive every 15 s and port 5061 follow from its defaults and its TLS transport.
        QCOMPARE(f.engine.invocations().at(1).arguments,
                 withSettingArguments({{"accountId", "org1"},
                                       {"username", "300"},
                                       {"password", "ext-pw"},
                                       {"domain", "pbx.example.jp"},
                                       {"serverHost", "pbx.example.jp"},
                                       {"serverPort", 5061},
                                       {"transport", "tls"},
                                       {"allowBadCert", false},
                                       {"displayName", "内線300"},
                                       {"keepAliveMethod", "options"},
                                       {"keepAliveInterval", 15}},
                                      "registerAccount", orgExtension().advanced()));
        QCOMPARE(coordinator.registeredOrgId(), std::optional<QString>("org1"));
        // The signature joins id, transport and host:port; a later call compares it to decide
        // whether to register again.
        QCOMPARE(coordinator.registrationSignature(),
                 std::optional<QString>("org1|tls|pbx.example.jp:5061"));
        QCOMPARE(f.log.messages("RegistrationCoordinator"),
                 QStringList{"registerAccount org id=org1 host=pbx.example.jp:5061 transport=tls "
                             "domain=pbx.example.jp"});
    }

    // Ids come from the hub: a "%1" in one stays in the log line and the signature.
    void anIdWithAPercentSignStaysIntact()
    {
        EngineFixture f;
        RegistrationCoordinator coordinator(f.client);
        SipAccount::Fields fields = orgExtension().fields();
        // A "%1" in the id must come out unchanged in the signature and in the log line, with
        // nothing put in its place.
        fields.id = QStringLiteral("org%1");
        const QList<SipAccount> accounts = {SipAccount(fields)};
        runTask(coordinator.ensureOrgRegistered(accounts, std::nullopt, userAgent));
        QCOMPARE(coordinator.registrationSignature(),
                 std::optional<QString>("org%1|tls|pbx.example.jp:5061"));
        QCOMPARE(f.log.messages("RegistrationCoordinator"),
                 QStringList{"registerAccount org id=org%1 host=pbx.example.jp:5061 transport=tls "
                             "domain=pbx.example.jp"});
    }

    void ensureOrgRegisteredFollowsTheRecordedSignature()
    {
        EngineFixture f;
        RegistrationCoordinator coordinator(f.client);
        // Nothing to register and nothing registered: a no-op with null.
        runTask(coordinator.ensureOrgRegistered({primaryAccount()}, primaryAccount(), userAgent));
        QVERIFY(f.engine.invocations().isEmpty());

        runTask(coordinator.ensureOrgRegistered({orgExtension()}, std::nullopt, userAgent));
        // Same account and same signature, so the second call only logs a no-op: registerAccount
        // is counted once.
        runTask(coordinator.ensureOrgRegistered({orgExtension()}, std::nullopt, userAgent));
        QCOMPARE(f.engine.count("registerAccount"), 1);

        // The server's port changed: the old registration goes, the new one comes.
        runTask(coordinator.ensureOrgRegistered({orgExtension("pbx.example.jp:5081")}, std::nullopt,
                                                userAgent));
        QCOMPARE(f.engine.methods(),
                 (QStringList{"initialize", "registerAccount", "unregisterAccount",
                              "registerAccount"}));
        QCOMPARE(f.engine.invocations().at(3).arguments.value("serverPort").toInt(), 5081);

        // The extension became the active account: it is not registered twice.
        runTask(coordinator.ensureOrgRegistered({orgExtension("pbx.example.jp:5081")},
                                                orgExtension("pbx.example.jp:5081"), userAgent));
        QCOMPARE(f.engine.methods().last(), QStringLiteral("unregisterAccount"));
        QVERIFY(!coordinator.registeredOrgId());

        // The whole log is checked in order, including the null-id no-op from the first call and
        // each stale unregister.
        QCOMPARE(f.log.messages("RegistrationCoordinator"),
                 (QStringList{
                         "ensureOrgRegistered: no-op (already registered id=null)",
                         "registerAccount org id=org1 host=pbx.example.jp:5061 transport=tls "
                         "domain=pbx.example.jp",
                         "ensureOrgRegistered: no-op (already registered id=org1)",
                         "unregister stale org account id=org1",
                         "registerAccount org id=org1 host=pbx.example.jp:5081 transport=tls "
                         "domain=pbx.example.jp",
                         "unregister stale org account id=org1",
                         "ensureOrgRegistered: skip co-registration (org=org1 selected=org1)"}));
    }

    void aFailedCoRegistrationRemembersNothing()
    {
        EngineFixture f;
        RegistrationCoordinator coordinator(f.client);
        // The registration fails, so the coordinator must not remember the id; otherwise the next
        // call would take it for a no-op.
        f.engine.failOnce("registerAccount", "REG", "refused");
        QVERIFY(failureOf(
                        coordinator.ensureOrgRegistered({orgExtension()}, std::nullopt, userAgent))
                        .contains("refused"));
        QVERIFY(!coordinator.registeredOrgId());
        // A failure armed for unregisterAccount must not stop the next co-registration from being
        // recorded as org1.
        f.engine.failOnce("unregisterAccount", "UNREG", "gone");
        runTask(coordinator.ensureOrgRegistered({orgExtension()}, std::nullopt, userAgent));
        QCOMPARE(coordinator.registeredOrgId(), std::optional<QString>("org1"));
    }

    void reregisterClearAndGlobalUnregister()
    {
        EngineFixture f;
        RegistrationCoordinator coordinator(f.client);
        // An empty clear makes no engine call and writes no log line.
        runTask(coordinator.clearOrgRegistration()); // nothing registered: no call, no line
        QVERIFY(f.engine.invocations().isEmpty());

        runTask(coordinator.ensureOrgRegistered({orgExtension()}, std::nullopt, userAgent));
        // reregisterOrg calls registerAccount again although the signature is unchanged, and it
        // does not unregister first.
        runTask(coordinator.reregisterOrg({orgExtension()}, std::nullopt, userAgent));
        QCOMPARE(f.engine.methods(),
                 (QStringList{"initialize", "registerAccount", "registerAccount"}));

        // The unregister fails, yet the id is forgotten, and the failure is logged with the
        // PlatformException code and text.
        f.engine.failOnce("unregisterAccount", "UNREG", "already gone");
        runTask(coordinator.clearOrgRegistration());
        QVERIFY(!coordinator.registeredOrgId()); // forgotten anyway
        const QStringList lines = f.log.messages("RegistrationCoordinator");
        QVERIFY(lines.contains(
                "unregisterAccount(org1) failed: PlatformException(UNREG, already gone)"));

        runTask(coordinator.ensureOrgRegistered({orgExtension()}, std::nullopt, userAgent));
        // onGlobalUnregister is a plain call, not a task: it forgets the id without calling the
        // engine.
        coordinator.onGlobalUnregister();
        QVERIFY(!coordinator.registeredOrgId());
        runTask(coordinator.ensureOrgRegistered({orgExtension()}, std::nullopt, userAgent));
        // registerAccount ran four times (the first ensure, the reregister and the two ensures
        // after each clear). unregisterAccount ran once, from the clear that failed;
        // onGlobalUnregister added none.
        QCOMPARE(f.engine.count("registerAccount"), 4);
        QCOMPARE(f.engine.count("unregisterAccount"), 1);
    }

    void aQueuedTaskOutlivesItsCoordinator()
    {
        EngineFixture f;
        // initialize is held, so the primary task occupies the chain while the org task waits
        // behind it.
        f.engine.hold("initialize");
        TaskRunnerDetail::Outcome primary, org;
        auto a = TaskRunnerDetail::collectVoid(
                registerSipAccount(f.client, primaryAccount(), userAgent), &primary);
        {
            // The coordinator, together with the handle b, goes out of scope while its task is
            // still queued; the test expects that task to run to the end anyway.
            RegistrationCoordinator coordinator(f.client);
            auto b = TaskRunnerDetail::collectVoid(
                    coordinator.ensureOrgRegistered({orgExtension()}, std::nullopt, userAgent),
                    &org);
        }
        f.engine.release("initialize");
        QTRY_VERIFY(primary.done && org.done);
        // The org task makes no initialize call of its own, because the primary's released
        // initialize has already set the flag.
        QCOMPARE(f.engine.methods(), (QStringList{"initialize", "register", "registerAccount"}));
    }

    void theFlavourDecidesWhenTheExtensionRegisters_data()
    {
        QTest::addColumn<int>("flavour");
        QTest::addColumn<QStringList>("atStart");
        QTest::addColumn<QString>("status");
        // The chat flavour co-registers the extension beside the primary, while the phone flavour
        // leaves it for calls that need it.
        QTest::newRow("chat: beside the primary")
                << int(AppVariant::chat) << QStringList{"initialize", "register", "registerAccount"}
                << "dualRegistered";
        QTest::newRow("phone: on demand only")
                << int(AppVariant::sip) << QStringList{"initialize", "register"} << "onDemand";
    }

    void theFlavourDecidesWhenTheExtensionRegisters()
    {
        QFETCH(int, flavour);
        QFETCH(QStringList, atStart);
        QFETCH(QString, status);
        EngineFixture f;
        const auto variant = AppVariant::Value(flavour);
        RegistrationCoordinator coordinator(f.client);
        const QList<SipAccount> accounts = {primaryAccount(), orgExtension()};

        runTask(registerSipAccount(f.client, primaryAccount(), userAgent));
        runTask(coordinator.ensureOrgForFlavour(variant, accounts, primaryAccount(), userAgent));
        QCOMPARE(f.engine.methods(), atStart);
        QCOMPARE(orgEndpointStatusName(SipRegistrationStatus::orgStatus()), status);
        QVERIFY(SipRegistrationStatus::orgEvaluated());

        // A room call leaves through the extension; the phone flavour registers it for the call
        // and removes it afterwards.
        QCOMPARE(coordinator.outboundAccountId(accounts, QStringLiteral("PBX.example.jp"), true,
                                               primaryAccount()),
                 std::optional<QString>("org1"));
        if (variant == AppVariant::sip) {
            // Clearing the record leaves only the on-demand sequence: register, call through the
            // extension's id, unregister.
            f.engine.clearInvocations();
            runTask(coordinator.reregisterOrg(accounts, primaryAccount(), userAgent));
            runTask(f.client.call(
                    "5000",
                    coordinator.outboundAccountId(accounts, std::nullopt, true, primaryAccount())));
            runTask(coordinator.clearOrgRegistration());
            QCOMPARE(f.engine.methods(),
                     (QStringList{"registerAccount", "call", "unregisterAccount"}));
            QCOMPARE(f.engine.invocations().at(1).arguments,
                     (QVariantMap{{"destination", "5000"}, {"accountId", "org1"}}));
        }
    }

    void theExtensionsStatusByFlavour_data()
    {
        QTest::addColumn<int>("flavour");
        QTest::addColumn<bool>("hasOrg");
        // An empty activeId means no account is selected; "p1" and "org1" pick the primary or the
        // extension.
        QTest::addColumn<QString>("activeId"); // empty: none
        QTest::addColumn<bool>("coRegistered");
        QTest::addColumn<QString>("status");
        // Chat rows cover no org, the org selected itself, co-registered and not registered. Phone
        // rows show that with no extension selected the status is "on demand", whatever the
        // registration.
        QTest::newRow("chat, no org")
                << int(AppVariant::chat) << false << "p1" << false << "notProvisioned";
        QTest::newRow("chat, org active")
                << int(AppVariant::chat) << true << "org1" << false << "activeItself";
        QTest::newRow("chat, none active, registered")
                << int(AppVariant::chat) << true << "" << true << "dualRegistered";
        QTest::newRow("chat, not registered")
                << int(AppVariant::chat) << true << "p1" << false << "notRegistered";
        QTest::newRow("phone, none active")
                << int(AppVariant::sip) << true << "" << false << "onDemand";
        QTest::newRow("phone, org active")
                << int(AppVariant::sip) << true << "org1" << false << "activeItself";
        QTest::newRow("phone, no org")
                << int(AppVariant::sip) << false << "" << false << "notProvisioned";
    }

    void theExtensionsStatusByFlavour()
    {
        QFETCH(int, flavour);
        QFETCH(bool, hasOrg);
        QFETCH(QString, activeId);
        QFETCH(bool, coRegistered);
        QFETCH(QString, status);
        // orgStatusFor is static: it is checked with no coordinator and no engine.
        const std::optional<SipAccount> org = hasOrg ? std::optional(orgExtension()) : std::nullopt;
        std::optional<SipAccount> active;
        if (activeId == "p1")
            active = primaryAccount();
        else if (activeId == "org1")
            active = orgExtension();
        QCOMPARE(orgEndpointStatusName(RegistrationCoordinator::orgStatusFor(
                         AppVariant::Value(flavour), org, active, coRegistered)),
                 status);
    }

    void outboundAccountIdLogsOnlyForRoomCalls()
    {
        EngineFixture f;
        RegistrationCoordinator coordinator(f.client);
        // Not a room call: no account and no log line, even though an extension is listed.
        QVERIFY(!coordinator.outboundAccountId({orgExtension()}, std::nullopt, false,
                                               std::nullopt));
        QVERIFY(f.log.messages("RegistrationCoordinator").isEmpty());
        // A room call whose extension is already the selected account goes the default route.
        QVERIFY(!coordinator.outboundAccountId({orgExtension()}, std::nullopt, true,
                                               orgExtension()));
        // A room call with no org among the accounts logs its isRoom flag and hub host.
        QVERIFY(!coordinator.outboundAccountId({primaryAccount()}, QString("h"), true,
                                               std::nullopt));
        QCOMPARE(f.log.messages("RegistrationCoordinator"),
                 (QStringList{"outboundAccountId: org == selected → default route",
                              "outboundAccountId: org not found → default route (isRoom=true "
                              "hubHost=h)"}));
    }

    void selectHubOrgAccount_data()
    {
        QTest::addColumn<QList<SipAccount>>("accounts");
        // The string "-" stands for no hub host, which keeps the case of an empty hub host
        // separate.
        QTest::addColumn<QString>("hubHost"); // "-": none
        QTest::addColumn<QString>("chosen");  // empty: none
        QTest::addColumn<QString>("line");
        const SipAccount local(SipAccount::Fields{.id = "l", .server = "pbx.example.jp"});
        QTest::newRow("no org accounts") << QList<SipAccount>{local} << "-"
                                         << ""
                                         << "selectHubOrgAccount → null (no org accounts among 1)";
        // A single extension is chosen among several orgs without a hub host and without a log
        // line.
        QTest::newRow("one extension among three, no hub host")
                << QList<SipAccount>{orgAccount("a", "x"), orgAccount("b", "y", true),
                                     orgAccount("c", "z")}
                << "-"
                << "b"
                << "";
        // Two extensions and no hub host are ambiguous: nothing is chosen, and the reason is
        // logged.
        QTest::newRow("two extensions, no hub host")
                << QList<SipAccount>{orgAccount("a", "x", true), orgAccount("b", "y", true)} << "-"
                << ""
                << "selectHubOrgAccount → null (own extensions=2 but no hubHost match; "
                   "hubHost=null)";
        // The hub host matches the server regardless of case, and the server's port is ignored.
        QTest::newRow("two extensions, hub host picks, ignoring case and port")
                << QList<SipAccount>{orgAccount("a", "x", true),
                                     orgAccount("b", "Hub.Example.jp:5070", true)}
                << "hub.example.JP"
                << "b"
                << "";
        QTest::newRow("no extension, two orgs, no hub host")
                << QList<SipAccount>{orgAccount("a", "x"), orgAccount("b", "y")} << "-"
                << ""
                << "selectHubOrgAccount → null (no isPbxExtension, no hubHost, orgs=2 ambiguous)";
        // Without any extension, the one org account is chosen; the local account does not count.
        QTest::newRow("no extension, one org")
                << QList<SipAccount>{local, orgAccount("a", "x")} << "-"
                << "a"
                << "";
        QTest::newRow("no extension, hub host not found")
                << QList<SipAccount>{orgAccount("a", "x"), orgAccount("b", "y")} << "h"
                << ""
                << "selectHubOrgAccount → null (no isPbxExtension; hubHost=h not found among 2 org "
                   "accounts)";
        QTest::newRow("a hub host with a percent sign is logged as it is")
                << QList<SipAccount>{orgAccount("a", "x"), orgAccount("b", "y")} << "h%1"
                << ""
                << "selectHubOrgAccount → null (no isPbxExtension; hubHost=h%1 not found among 2 "
                   "org accounts)";
        // An empty hub host behaves like no hub host, so the one org is chosen.
        QTest::newRow("empty hub host counts as none")
                << QList<SipAccount>{orgAccount("a", "x")} << ""
                << "a"
                << "";
    }

    void selectHubOrgAccount()
    {
        QFETCH(QList<SipAccount>, accounts);
        QFETCH(QString, hubHost);
        QFETCH(QString, chosen);
        QFETCH(QString, line);
        LogCapture log;
        // The global selectHubOrgAccount is named with "::" because this slot has the same name
        // and would hide it.
        const auto pick = ::selectHubOrgAccount(
                accounts, hubHost == "-" ? std::nullopt : std::optional<QString>(hubHost));
        QCOMPARE(pick ? pick->id() : QString(), chosen);
        // Every selection line carries the "[account-select] " prefix, and a successful pick logs
        // nothing.
        QCOMPARE(log.messages(),
                 line.isEmpty() ? QStringList() : QStringList{"[account-select] " + line});
    }

    void hostsConnectionsAndTheLoginRule()
    {
        // The scheme, user, port and parameters are stripped, leaving only the host.
        QCOMPARE(hostFromSipUri(QString("sip:200@pbx.example.jp:5070;transport=tls")),
                 std::optional<QString>("pbx.example.jp"));
        // No scheme is needed, and spaces around the host are trimmed.
        QCOMPARE(hostFromSipUri(QString("200@ host ")), std::optional<QString>("host"));
        // A URI with no "@", with an empty host, empty, or absent gives no host.
        QVERIFY(!hostFromSipUri(QString("sip:200")));
        QVERIFY(!hostFromSipUri(QString("sip:200@;x")));
        QVERIFY(!hostFromSipUri(QString()));
        QVERIFY(!hostFromSipUri(std::nullopt));

        const SipConnectionParams bare = deriveConnection(SipAccount(SipAccount::Fields{
                .server = "10.0.0.1:5080", .sipUri = "200", .transport = "tls"}));
        QCOMPARE(bare.domain, QStringLiteral("10.0.0.1"));
        QCOMPARE(bare.port, 5080);
        QCOMPARE(bare.transport, TransportType::tls);
        // A transport that is not recognised, such as WSS, becomes UDP.
        QCOMPARE(deriveConnection(SipAccount(SipAccount::Fields{.transport = "WSS"})).transport,
                 TransportType::udp);

        // TCP and TLS, whatever their case, need a hub login; UDP and WSS do not.
        for (const char *transport : {"TLS", "tcp"}) {
            const SipAccount account(SipAccount::Fields{.transport = transport});
            QVERIFY(!isAccountUsable(account, false));
            QVERIFY(isAccountUsable(account, true));
        }
        QVERIFY(isAccountUsable(SipAccount(SipAccount::Fields{.transport = "UDP"}), false));
        QVERIFY(isAccountUsable(SipAccount(SipAccount::Fields{.transport = "WSS"}), false));
    }

    // The kiosk's own account, known by its id, is usable over every transport without a hub
    // login; every other account over TCP or TLS needs one, however much it looks like the
    // kiosk's (its label, its origin, an id that only starts like it).
    void loginRule_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("transport");
        QTest::addColumn<bool>("loggedIn");
        QTest::addColumn<bool>("usable");
        // The kiosk is known only by this id; the other rows differ from it by id alone.
        const QString kiosk = QString::fromLatin1(kioskAccountId);
        const QString user = QStringLiteral("a1");
        QTest::newRow("kiosk UDP logged out") << kiosk << "UDP" << false << true;
        QTest::newRow("kiosk TCP logged out") << kiosk << "TCP" << false << true;
        QTest::newRow("kiosk TLS logged out") << kiosk << "TLS" << false << true;
        QTest::newRow("kiosk UDP logged in") << kiosk << "UDP" << true << true;
        QTest::newRow("kiosk TCP logged in") << kiosk << "TCP" << true << true;
        QTest::newRow("kiosk TLS logged in") << kiosk << "TLS" << true << true;
        QTest::newRow("ordinary UDP logged out") << user << "UDP" << false << true;
        QTest::newRow("ordinary TCP logged out") << user << "TCP" << false << false;
        QTest::newRow("ordinary TLS logged out") << user << "TLS" << false << false;
        QTest::newRow("ordinary UDP logged in") << user << "UDP" << true << true;
        QTest::newRow("ordinary TCP logged in") << user << "TCP" << true << true;
        QTest::newRow("ordinary TLS logged in") << user << "TLS" << true << true;
        QTest::newRow("kiosk, lower-case tls, logged out") << kiosk << "tls" << false << true;
        // An id that only begins with the kiosk's is treated as an ordinary account.
        QTest::newRow("id only starting like the kiosk's, TLS, logged out")
                << QString(kiosk + "-2") << "TLS" << false << false;
        QTest::newRow("no id, TCP, logged out") << QString() << "TCP" << false << false;
    }

    void loginRule()
    {
        QFETCH(QString, id);
        QFETCH(QString, transport);
        QFETCH(bool, loggedIn);
        QFETCH(bool, usable);
        // Everything but the id as the kiosk's provisioning writes it.
        const SipAccount account(SipAccount::Fields{.id = id,
                                                    .label = "受付",
                                                    .server = "127.0.0.1:5061",
                                                    .sipUri = "kiosk01",
                                                    .transport = transport,
                                                    .origin = AccountOrigin::local});
        QCOMPARE(isAccountUsable(account, loggedIn), usable);
    }
};

TAMSEL_TEST(RegistrationChainTest)
#include "registration_chain_test.moc"

/*
 * Drives the phone home screen against a scripted SIP engine and checks what it asks the engine to
 * do, when it does so, and what it shows. Each test builds a PhoneFixture, stores accounts and an
 * active id, and starts the screen. It then emits engine events, changes the account store or
 * network, and reads back the recorded engine operations, the log, the screen's getters, the
 * shared SipRegistrationStatus and the app message banner. Order matters inside a test: the
 * accounts stored before start decide the first registration, and clearInvocations empties the
 * operation record so later comparisons see only what the step under test caused.
 */
#include "phone_fixture.h"
#include "support/advanced_settings_sample.h"
#include "support/page_fixture.h"
#include "support/screenshot.h"
#include "support/scripted_connectivity_source.h"
#include "support/scripted_sip_engine.h"
#include "support/scripted_sound_player.h"
#include "support/task_runner.h"
#include "support/test_registry.h"

#include "build_config.h"
#include "sip/accounts/account_repository.h"
#include "sip/accounts/sip_registration_status.h"
#include "sip/active_call_signal.h"
#include "sip/call_history_repository.h"
#include "sip/incoming_call_ui_state.h"
#include "sip/local_notification_service.h"
#include "sip/ringtone_player.h"
#include "sip/screens/sip_home_screen.h"
#include "sip/screens/sip_settings_screen.h"
#include "utils/ordered_json_object.h"
#include "variant/app_variant.h"

#include <QPushButton>

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

using namespace PhoneTest;

// Checks which registrations the screen asks of the engine for each mix of stored accounts, active
// id, app flavour, transport, call state and network, and how switches, syncs and disposal are
// ordered against them.
class SIPHomeScreenRegistrationTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // With nothing stored at start the connect is skipped and logged. Storing an account later has
    // to re-run it without a restart, so the test waits for exactly one register after the store.
    void startWithoutAccountsRegistersTheFirstOneAdded()
    {
        PhoneFixture f;
        QVERIFY(f.start());
        // The first log line carries the version from BuildConfig::version and the platform name.
        // A mismatch in either part fails the whole start check.
        QVERIFY(f.log.contains("app version: " + QString::fromLatin1(BuildConfig::version)
                               + "  platform: macos"));
        QVERIFY(f.log.contains("_autoConnect: no accounts saved — skip"));
        QVERIFY(f.screen->noAccountsAtStart());
        // An empty operation list proves that neither initialize nor register went out before any
        // account existed.
        QCOMPARE(f.operations(), QStringList());

        // Replaces the saved accounts and makes "a1" active. The running screen has to notice this
        // store change by itself.
        f.store({account("a1", "受付")}, "a1");
        QVERIFY(f.waitForCount("register", 1));
        QVERIFY(f.log.contains(
                "accounts changed after empty-skip — re-run autoConnect to (re)register (#2959)"));
        // Connecting is a pair: initialize comes first and carries the fixture's userAgent, then
        // register.
        QCOMPARE(f.operations(), QStringList({"initialize", "register"}));
        QCOMPARE(f.engine.invocationsOf("initialize").first().arguments.value("userAgent"),
                 userAgent);
        QTRY_COMPARE(f.screen->activeAccountLabel(), QStringLiteral("受付"));
        QVERIFY(!f.screen->noAccountsAtStart());
    }

    void startWithAnAccountRegistersIt()
    {
        PhoneFixture f;
        f.store({account("a1", "受付")}, "a1");
        QVERIFY(f.start());
        const QStringList lines = f.log.messages();
        // indexOf on the captured lines lets the test check order as well as presence: the account
        // choice must be logged after the start line.
        const qsizetype started = lines.indexOf("_autoConnect: start");
        QVERIFY(started >= 0);
        QVERIFY(lines.indexOf("_autoConnect: using account \"受付\"") > started);
        QVERIFY(lines.contains("_registerAccount: label=\"受付\" sipUri=sip:a1@pbx.example.jp "
                               "server=pbx.example.jp transport=UDP"));
        // The first engine call is hasActiveCall, so the screen asks about a call in progress
        // before any initialize or register. callInProgressAtStartWaitsForItsEnd depends on this.
        QCOMPARE(f.engine.methods().first(), QStringLiteral("hasActiveCall"));
        QCOMPARE(f.operations(), QStringList({"initialize", "register"}));
        QCOMPARE(f.screen->registeredAccount()->id(), QStringLiteral("a1"));
        QCOMPARE(SipRegistrationStatus::active()->label, QStringLiteral("受付"));
        // No organisation extension is stored here, so the org status stays notProvisioned.
        QCOMPARE(SipRegistrationStatus::orgStatus(), OrgEndpointStatus::notProvisioned);

        // The register call alone does not make the line registered. Only the engine's REGISTERED
        // event moves both the screen and the shared status to registered.
        f.engine.emitEvent(registrationEvent("REGISTERED", "OK"));
        QCOMPARE(toString(f.screen->regState()), toString(RegistrationState::registered));
        QCOMPARE(toString(SipRegistrationStatus::state()), toString(RegistrationState::registered));
        QVERIFY(f.log.contains("event: RegistrationStateEvent state=RegistrationState.registered "
                               "reason=OK"));
    }

    // Rows per transport. Under this start only UDP registers; TCP and TLS accounts are deselected
    // instead.
    void loggedOutTransportRule_data()
    {
        QTest::addColumn<QString>("transport");
        QTest::addColumn<bool>("registers");
        QTest::newRow("udp") << "UDP" << true;
        QTest::newRow("tcp") << "TCP" << false;
        QTest::newRow("tls") << "TLS" << false;
    }

    // A deselected account registers nothing, loses its stored active id so the next start does
    // not pick it again, and is explained by LineNote in place of the set-up card.
    void loggedOutTransportRule()
    {
        QFETCH(QString, transport);
        QFETCH(bool, registers);
        PhoneFixture f;
        f.store({account("a1", "本社", transport)}, "a1");
        QVERIFY(f.start());
        QCOMPARE(f.engine.count("register"), registers ? 1 : 0);
        const QString deselect =
                "_autoConnect: active account \"本社\" not usable while logged out — deselect";
        QCOMPARE(f.log.contains(deselect), !registers);
        // The stored active id survives only in the registering row, so has_value() has to equal
        // registers.
        QCOMPARE(AccountRepository::loadActiveId().has_value(), registers);
        auto *note = f.screen->findChild<QLabel *>("LineNote");
        auto *card = f.screen->findChild<QWidget *>("sip-onboarding-card");
        if (registers) {
            // A UDP line hides the note and ends the test here. The rest checks what the screen
            // shows when nothing registers.
            QVERIFY(!note->isVisibleTo(f.screen));
            return;
        }
        // The phone says why nothing registers, in place of the set-up card.
        QTRY_COMPARE(f.screen->activeAccountLabel(), QString());
        // The note is built from the label and the transport in full-width brackets. For the TCP
        // row it reads 本社（TCP） followed by the logged-in-only text.
        QTRY_COMPARE(note->text(), "本社（" + transport + "）はログイン中のみ接続できます");
        QVERIFY(note->isVisibleTo(f.screen));
        // findChild returns null when no card exists at all, so either absence or a hidden card
        // passes.
        QVERIFY(!card || !card->isVisibleTo(f.screen));
        if (transport == "TCP")
            QVERIFY(!f.screenshot("sip_home_screen_needs_login").isEmpty());
    }

    // Rows for a store with an org extension but no active account. In the chat row the extension
    // alone goes out through registerAccount and the status is dualRegistered; in the phone row
    // nothing goes out and the status is onDemand.
    void noActiveAccountRegistersOnlyTheExtension_data()
    {
        QTest::addColumn<bool>("chat");
        QTest::addColumn<QStringList>("operations");
        QTest::addColumn<QString>("status");
        QTest::newRow("chat") << true << QStringList({"initialize", "registerAccount"})
                              << "dualRegistered";
        QTest::newRow("phone") << false << QStringList() << "onDemand";
    }

    void noActiveAccountRegistersOnlyTheExtension()
    {
        QFETCH(bool, chat);
        QFETCH(QStringList, operations);
        QFETCH(QString, status);
        PhoneFixture f;
        // std::nullopt leaves no account active. org1 is given AccountOrigin::org and the trailing
        // true, which marks it as the organisation's extension in these tests.
        f.store({account("a1", "受付"), account("org1", "内線", "UDP", AccountOrigin::org, true)},
                std::nullopt);
        QVERIFY(f.start(!chat));
        QVERIFY(f.log.contains("_autoConnect: no active account — register hub org (own ext) for "
                               "room calls (#995)"));
        QCOMPARE(f.operations(), operations);
        // Registering only the extension leaves no active account in SipRegistrationStatus, and
        // its state stays none.
        QVERIFY(!SipRegistrationStatus::active());
        QCOMPARE(toString(SipRegistrationStatus::state()), toString(RegistrationState::none));
        QCOMPARE(orgEndpointStatusName(SipRegistrationStatus::orgStatus()), status);
    }

    void chatFlavourRegistersTheExtensionBesideThePrimary()
    {
        PhoneFixture f;
        // The variant is set before store and start, so the screen already sees the chat flavour
        // when it starts.
        AppVariant::setCurrent(AppVariant::chat);
        f.store({account("a1", "受付"), account("org1", "内線", "UDP", AccountOrigin::org, true)},
                "a1");
        QVERIFY(f.start());
        QVERIFY(f.screen->isChatFlavor());
        // The primary goes through initialize and register. The extension follows through
        // registerAccount with its own account id.
        QCOMPARE(f.operations(), QStringList({"initialize", "register", "registerAccount"}));
        QCOMPARE(f.engine.invocationsOf("registerAccount").first().arguments.value("accountId"),
                 QStringLiteral("org1"));
        QCOMPARE(SipRegistrationStatus::orgStatus(), OrgEndpointStatus::dualRegistered);

        // The extension's own events leave the status row alone (the primary is on its way).
        f.engine.emitEvent(registrationEvent("FAILED", "Forbidden", "org1"));
        // The FAILED event carries "org1" as its account, so the status row and the shared state
        // stay registering. Extension events do not take over the primary's state.
        QCOMPARE(toString(f.screen->regState()), toString(RegistrationState::registering));
        QCOMPARE(toString(SipRegistrationStatus::state()),
                 toString(RegistrationState::registering));
    }

    void failedExtensionIsOnlyLogged()
    {
        PhoneFixture f;
        // The scripted engine answers every registerAccount with this error code and text.
        f.engine.fail("registerAccount", "REG", "503 Service Unavailable");
        f.store({account("a1", "受付"), account("org1", "内線", "UDP", AccountOrigin::org, true)},
                "a1");
        QVERIFY(f.start(false));
        QVERIFY(f.log.contains("_ensureOrgRegistered: ERROR "));
        QVERIFY(f.log.contains("(ルーム着信の内線登録に失敗)"));
        // The extension's failure is only logged, with the room-call note, and the primary line
        // keeps registering instead of failing.
        QCOMPARE(toString(f.screen->regState()), toString(RegistrationState::registering));
    }

    // A call already up at start skips the whole connect so that re-initialising cannot cut it.
    // Nothing reaches the engine until that call ends.
    void callInProgressAtStartWaitsForItsEnd()
    {
        PhoneFixture f;
        f.engine.answer("hasActiveCall", true);
        f.store({account("a1", "受付")}, "a1");
        QVERIFY(f.start(false));
        QVERIFY(f.log.contains("_autoConnect: skip (call active — callkit=false native=true"
                               "・再初期化で通話を切らない #3570)"));
        QCOMPARE(f.operations(), QStringList());

        // The call ends: the skipped registration runs now, so outgoing calls work again.
        f.engine.answer("hasActiveCall", false);
        f.engine.emitEvent(callEvent("ENDED", "Call ended"));
        QVERIFY(f.waitForCount("register", 1));
    }

    void networkRegainRegistersAgain()
    {
        PhoneFixture f;
        f.store({account("a1", "受付")}, "a1");
        QVERIFY(f.start());
        QVERIFY(f.network);
        // Reporting "none" and then "wifi" models a lost and regained network. The regain alone
        // registers again, bringing register to 2 without any unregister.
        f.network->report({"none"});
        f.network->report({"wifi"});
        QVERIFY(f.waitForCount("register", 2));
        QVERIFY(f.log.contains("network 復帰 — 自動再登録する (#3031)"));
        QVERIFY(!f.engine.methods().contains("unregister"));
    }

    void resumeRegistersOnlyAfterAFailure()
    {
        PhoneFixture f;
        f.store({account("a1", "受付")}, "a1");
        QVERIFY(f.start());
        f.engine.emitEvent(registrationEvent("REGISTERED", "OK"));
        // After REGISTERED a resume is logged and ignored, so register stays at 1.
        f.screen->onResumed();
        QVERIFY(f.log.contains(
                "lifecycle resumed: regState=registered isConnecting=false → 再登録しない"));
        QCOMPARE(f.engine.count("register"), 1);

        f.engine.emitEvent(registrationEvent("FAILED", "Forbidden"));
        QCOMPARE(toString(f.screen->regState()), toString(RegistrationState::failed));
        QCOMPARE(f.screen->regFailReason(), QStringLiteral("Forbidden"));
        // The code and status are read from the FAILED event that registrationEvent builds for
        // "Forbidden". The shared status repeats the reason so other screens can show it.
        QCOMPARE(f.screen->regFailCode(), 403);
        QCOMPARE(f.screen->regFailStatus(), 171039);
        QCOMPARE(SipRegistrationStatus::failReason(), QStringLiteral("Forbidden"));
        // Once the state is failed, the same resume triggers a second register.
        f.screen->onResumed();
        QVERIFY(f.log.contains("lifecycle resumed & regState=failed → 再登録をトリガ"));
        QVERIFY(f.waitForCount("register", 2));
    }

    void errorsBecomeTheFailedState()
    {
        PhoneFixture f;
        // Initialize fails with the engine's own error text, so the test can find that text again
        // in diagnosisReason.
        f.engine.fail("initialize", "INIT", "PJSIP_ECONNREFUSED connection refused");
        f.store({account("a1", "受付")}, "a1");
        QVERIFY(f.start());
        QVERIFY(f.log.contains("_autoConnect: ERROR "));
        QCOMPARE(toString(f.screen->regState()), toString(RegistrationState::failed));
        QVERIFY(f.screen->diagnosisReason().contains("PJSIP_ECONNREFUSED"));
        QVERIFY(!f.screen->regFailReason().isEmpty());
        // No SIP reply exists for an initialize error, so the code is 0. No register is tried and
        // no banner is shown; the failure appears only in the state.
        QCOMPARE(f.screen->regFailCode(), 0);
        QCOMPARE(f.engine.count("register"), 0);
        QCOMPARE(shownAppMessage(), QString());
    }

    // Rows for how a switch's task ends: at a REGISTERED event, at a FAILED event, or, with no
    // answer, at the time bound.
    void accountSwitchEndsAtTheFirstOutcome_data()
    {
        QTest::addColumn<QString>("outcome");
        QTest::newRow("registered") << "REGISTERED";
        QTest::newRow("failed") << "FAILED";
        QTest::newRow("no answer") << QString();
    }

    void accountSwitchEndsAtTheFirstOutcome()
    {
        QFETCH(QString, outcome);
        PhoneFixture f;
        const SipAccount second = account("a2", "営業");
        f.store({account("a1", "受付"), second}, "a1");
        QVERIFY(f.start());
        f.engine.clearInvocations();
        // With no outcome the bound is 400 ms, so the task ends quickly on the bound. With an
        // outcome it is 10 s, beyond the 5 s the test waits, so finishing early proves that the
        // event ended the switch.
        const auto bound = outcome.isEmpty() ? 400ms : 10000ms;
        SIPHomeScreen::setTimingForTest(0ms, 300ms, bound);

        QElapsedTimer clock;
        clock.start();
        // As the settings page does: the new active id is stored, then the switch is asked.
        runTask(AccountRepository::saveActiveId(QStringLiteral("a2")));
        TaskRunnerDetail::Outcome done;
        // collectVoid starts the switch task and sets done (and error) when it finishes. This lets
        // the test emit events while the switch is still running.
        auto running = TaskRunnerDetail::collectVoid(
                SIPHomeScreenProbe::switchAccount(f.screen, second), &done);
        QVERIFY(f.waitForCount("register", 1));
        // A switch is unregister of the old line, then initialize and register of the new one.
        QCOMPARE(f.operations(), QStringList({"unregister", "initialize", "register"}));
        QCOMPARE(f.screen->activeAccountLabel(), QStringLiteral("営業"));
        // The account screen reads what is registered from here.
        QCOMPARE(SipRegistrationStatus::active()->label, QStringLiteral("営業"));
        // REGISTERING is not an outcome: after the event loop has run, the switch must still be
        // pending.
        f.engine.emitEvent(registrationEvent("REGISTERING"));
        QCoreApplication::processEvents();
        QVERIFY(!done.done);
        if (!outcome.isEmpty())
            f.engine.emitEvent(registrationEvent(outcome, "x"));
        QTRY_VERIFY_WITH_TIMEOUT(done.done, 5000);
        if (outcome.isEmpty())
            QVERIFY(clock.elapsed() >= 400);
        else
            QVERIFY(clock.elapsed() < 5000);
        // Every row ends without an error and without a banner, so a missing answer within the
        // bound is not reported as a failure.
        QVERIFY(!done.error);
        QCOMPARE(shownAppMessage(), QString());
    }

    void accountSwitchToNoneOnlyUnregisters()
    {
        PhoneFixture f;
        f.store({account("a1", "受付")}, "a1");
        QVERIFY(f.start());
        f.engine.clearInvocations();
        runTask(AccountRepository::saveActiveId(std::nullopt));
        runTask(SIPHomeScreenProbe::switchAccount(f.screen, std::nullopt));
        QCOMPARE(f.operations(), QStringList({"unregister"}));
        QCOMPARE(f.screen->activeAccountLabel(), QString());
        QVERIFY(!SipRegistrationStatus::active());
    }

    // The registered account leaves the store (a sync, or a deletion whose settings page also
    // asks for the switch): the engine lets it go once and registers the store's next active
    // account, or nothing when none is left.
    void anAccountLeavingTheStoreIsLetGoOnce_data()
    {
        QTest::addColumn<bool>("settingsAsksToo");
        QTest::addColumn<bool>("othersLeft");
        QTest::newRow("sync") << false << true;
        QTest::newRow("deletion in the settings") << true << true;
        QTest::newRow("the last one goes") << false << false;
    }

    // In the settings row both the store change and switchAccount ask for the switch. The expected
    // operations hold a single unregister, so the two requests must merge into one switch.
    void anAccountLeavingTheStoreIsLetGoOnce()
    {
        QFETCH(bool, settingsAsksToo);
        QFETCH(bool, othersLeft);
        PhoneFixture f;
        const SipAccount second = account("a2", "営業");
        f.store({account("a1", "受付"), second}, "a1");
        QVERIFY(f.start());
        f.registered();
        f.engine.clearInvocations();

        // Saving only a2, or nothing, removes a1. The repository then reports a2 as active, or no
        // active id for an empty list, as the comparison below checks.
        const QList<SipAccount> left = othersLeft ? QList<SipAccount>{second} : QList<SipAccount>();
        runTask(AccountRepository::saveAll(left));
        std::optional<SipAccount> next;
        if (othersLeft)
            next = second;
        QCOMPARE(AccountRepository::loadActiveId(),
                 othersLeft ? std::optional<QString>("a2") : std::optional<QString>());
        TaskRunnerDetail::Outcome done;
        QCoro::Task<> asked;
        if (settingsAsksToo)
            asked = TaskRunnerDetail::collectVoid(SIPHomeScreenProbe::switchAccount(f.screen, next),
                                                  &done);
        // Whichever of the two asks first switches; the other waits for it.
        if (!settingsAsksToo)
            QVERIFY(f.waitForLog("left the store — switch to "));
        if (othersLeft) {
            QVERIFY(f.waitForCount("register", 1));
            f.registered();
        }
        if (settingsAsksToo)
            QTRY_VERIFY(done.done);
        QTRY_COMPARE(f.screen->activeAccountLabel(), othersLeft ? QString("営業") : QString());
        // The 100 ms gives a duplicate switch time to reach the engine before the operations are
        // compared.
        QTest::qWait(100); // a second switch would have started by now
        QCOMPARE(f.operations(),
                 othersLeft ? QStringList({"unregister", "initialize", "register"})
                            : QStringList({"unregister"}));
    }

    // Whatever changes the line while a call is up reaches the engine only once the call has
    // ended; the user is told at once.
    void aChangeDuringACallWaitsForItsEnd_data()
    {
        // Columns: the kind of change, the id expected to be registered after the call (empty for
        // none), the banner text and the LineNote text. Only the removal row's banner differs from
        // its note.
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("afterwards");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<QString>("note");
        const QString waiting = QStringLiteral("通話終了後に新しい設定で接続します");
        QTest::newRow("edit of the active account") << "edit"
                                                    << "a1" << waiting << waiting;
        QTest::newRow("a sync removes it")
                << "removal"
                << "a2"
                << "受付 は削除されました。通話終了後に 営業 で接続します"
                << "通話終了後に 営業 に切り替えます";
        // The banner says what the note says.
        QTest::newRow("a switch in the settings") << "switch"
                                                  << "a2"
                                                  << "通話終了後に 営業 に切り替えます"
                                                  << "通話終了後に 営業 に切り替えます";
        QTest::newRow("no account active") << "none"
                                           << ""
                                           << "通話終了後に 受付 の接続を解除します"
                                           << "通話終了後に 受付 の接続を解除します";
    }

    // A call is put up with hasActiveCall true and CONFIRMED. Each change then only shows its
    // notice; after 100 ms the engine has seen nothing and a1 is still registered until ENDED.
    void aChangeDuringACallWaitsForItsEnd()
    {
        QFETCH(QString, change);
        QFETCH(QString, afterwards);
        QFETCH(QString, notice);
        QFETCH(QString, note);
        PhoneFixture f;
        const SipAccount first = account("a1", "受付");
        const SipAccount second = account("a2", "営業");
        f.store({first, second}, "a1");
        QVERIFY(f.start());
        f.registered();
        f.engine.answer("hasActiveCall", true);
        f.engine.emitEvent(callEvent("CONFIRMED", "OK"));
        f.engine.clearInvocations();

        if (change == "edit") {
            // copyWith with a new displayName edits the active account in place. The new name must
            // reach the register call after the call ends, which the last assertion checks.
            runTask(AccountRepository::saveAll(
                    {first.copyWith({.displayName = "受付 2"}), second}));
        } else if (change == "removal") {
            runTask(AccountRepository::saveAll({second}));
        } else {
            const std::optional<QString> id =
                    change == "switch" ? std::optional<QString>("a2") : std::nullopt;
            // "none" stores no active id and asks the switch with no account. "switch" stores a2
            // and asks with the second account.
            runTask(AccountRepository::saveActiveId(id));
            std::optional<SipAccount> chosen;
            if (id)
                chosen = second;
            runTask(SIPHomeScreenProbe::switchAccount(f.screen, chosen));
        }
        QTRY_COMPARE(shownAppMessage(), notice);
        QTest::qWait(100);
        QCOMPARE(f.operations(), QStringList());
        QCOMPARE(f.screen->registeredAccount()->id(), QStringLiteral("a1"));
        QCOMPARE(SipRegistrationStatus::active()->label, QStringLiteral("受付"));
        // The row names the line the call runs on, and what follows it.
        QTRY_COMPARE(f.screen->activeAccountLabel(), QStringLiteral("受付"));
        auto *shownNote = f.screen->findChild<QLabel *>("LineNote");
        QTRY_COMPARE(shownNote->text(), note);
        QVERIFY(shownNote->isVisibleTo(f.screen));

        // The engine reports no call before ENDED so the deferred change sees the line free.
        f.engine.answer("hasActiveCall", false);
        f.engine.emitEvent(callEvent("ENDED", "Call ended"));
        // The "none" row lets the line go with only an unregister and leaves no registered
        // account.
        if (afterwards.isEmpty()) {
            QVERIFY(f.waitForCount("unregister", 1));
            QTRY_VERIFY(!f.screen->registeredAccount());
            QCOMPARE(f.operations(), QStringList({"unregister"}));
            return;
        }
        QVERIFY(f.waitForCount("register", 1));
        QCOMPARE(f.operations(), QStringList({"unregister", "initialize", "register"}));
        QCOMPARE(f.screen->registeredAccount()->id(), afterwards);
        QTRY_COMPARE(f.screen->activeAccountLabel(), afterwards == "a1" ? "受付" : "営業");
        // Once the deferred change has run, the note about it is hidden.
        QTRY_VERIFY(!shownNote->isVisibleTo(f.screen));
        if (change == "edit")
            QCOMPARE(f.last("register").value("displayName").toString(), QStringLiteral("受付 2"));
    }

    // A switch undone during the call (the call's own line chosen again) takes its notice back
    // from the banner, which goes on with whatever else it says (or goes: see the banner's own
    // test); a switch to yet another line tells that one instead.
    void aSwitchChangedDuringACallTakesItsNoticeBack_data()
    {
        QTest::addColumn<QString>("then");   // the line chosen next
        QTest::addColumn<bool>("saved");     // the page's own word joined the notice
        QTest::addColumn<QString>("banner"); // what the banner says afterwards
        QTest::addColumn<QString>("note");
        // In the undone row the page's own 保存しました had joined the switch notice. Taking the notice
        // back leaves just that line and no note. In the other row the notice names the third
        // line.
        QTest::newRow("undone, beside the page's word") << "a1" << true << "保存しました"
                                                        << "";
        QTest::newRow("another line") << "a3" << false << "通話終了後に 自宅 に切り替えます"
                                      << "通話終了後に 自宅 に切り替えます";
    }

    void aSwitchChangedDuringACallTakesItsNoticeBack()
    {
        QFETCH(QString, then);
        QFETCH(bool, saved);
        QFETCH(QString, banner);
        QFETCH(QString, note);
        PhoneFixture f;
        const QList<SipAccount> accounts{account("a1", "受付"), account("a2", "営業"),
                                         account("a3", "自宅")};
        f.store(accounts, "a1");
        QVERIFY(f.start());
        f.registered();
        f.engine.answer("hasActiveCall", true);
        f.engine.emitEvent(callEvent("CONFIRMED", "OK"));
        // Mirrors the settings page: it stores the id, then asks the switch with the matching
        // account. An id with no matching account asks nothing.
        const auto choose = [&](const QString &id) {
            runTask(AccountRepository::saveActiveId(id));
            for (const SipAccount &each : accounts) {
                if (each.id() == id)
                    runTask(SIPHomeScreenProbe::switchAccount(f.screen, each));
            }
        };
        choose("a2");
        QTRY_COMPARE(shownAppMessage(), QStringLiteral("通話終了後に 営業 に切り替えます"));
        if (saved) {
            showAppMessage(f.screen, "保存しました");
            // A second message joins the shown one on a new line instead of replacing it.
            QCOMPARE(shownAppMessage(),
                     QStringLiteral("通話終了後に 営業 に切り替えます\n保存しました"));
        }
        choose(then);
        auto *shownNote = f.screen->findChild<QLabel *>("LineNote");
        // A hidden note is read as an empty string, so one comparison covers both rows.
        QTRY_COMPARE(shownNote->isVisibleTo(f.screen) ? shownNote->text() : QString(), note);
        QTRY_COMPARE(shownAppMessage(), banner);
        // Neither row leaves any mention of 営業, and a1 stays registered because the call is still
        // up.
        QVERIFY(!shownAppMessage().contains("営業"));
        QCOMPARE(f.screen->registeredAccount()->id(), QStringLiteral("a1"));
        f.engine.answer("hasActiveCall", false);
        f.engine.emitEvent(callEvent("ENDED", "Call ended"));
        QTRY_COMPARE(toString(f.screen->callState()), toString(CallState::none));
    }

    // Message banners keep clear of the call card: the number and the time stay readable while
    // the notice of a line that went (and a later message) shows.
    void bannersLeaveTheCallCardUncovered()
    {
        PhoneFixture f;
        f.store({account("a1", "受付"), account("a2", "営業")}, "a1");
        QVERIFY(f.start());
        f.registered();
        // Dials a number so the call card has a peer to show when the call confirms.
        f.type("0312345678");
        f.engine.answer("hasActiveCall", true);
        f.engine.emitEvent(callEvent("CONFIRMED", "OK"));
        auto *peer = f.screen->findChild<QWidget *>("CallCardPeer");
        auto *status = f.screen->findChild<QWidget *>("CallCardStatus");
        QTRY_VERIFY(peer->isVisible() && status->isVisible());

        // Removing a1 during the call produces the deletion notice that the banner must place
        // clear of the card.
        runTask(AccountRepository::saveAll({account("a2", "営業")}));
        QTRY_COMPARE(shownAppMessage(),
                     QStringLiteral("受付 は削除されました。通話終了後に 営業 で接続します"));
        // A message that comes meanwhile is shown with it, not in its place.
        showAppMessage(f.screen, QStringLiteral("通話終了後にログアウトします"));
        QCOMPARE(shownAppMessage(),
                 QStringLiteral("受付 は削除されました。通話終了後に 営業 で"
                                "接続します\n通話終了後にログアウトします"));
        // The geometry is only final once the banner has slid fully in, so the test waits for that
        // before measuring.
        QTRY_VERIFY(appMessageShownWhole());
        // Maps each widget's origin into host coordinates so rectangles from different parents can
        // be compared.
        const auto onHost = [&f](QWidget *widget) {
            return QRect(widget->mapTo(f.host.get(), QPoint(0, 0)), widget->size());
        };
        const QRect banner = onHost(currentAppMessage());
        // On failure the message prints the banner's position and size for diagnosis.
        QVERIFY2(!banner.intersects(onHost(peer)) && !banner.intersects(onHost(status)),
                 qPrintable(QStringLiteral("banner %1,%2 %3x%4")
                                    .arg(banner.x())
                                    .arg(banner.y())
                                    .arg(banner.width())
                                    .arg(banner.height())));
        QVERIFY(!f.screenshot("phone_call_card_uncovered").isEmpty());
    }

    // Logged out, the active TCP account is let go for the login while a UDP account is stored
    // beside it: the status row says so and offers the settings page to choose one.
    void aLineLetGoForTheLoginOffersTheChoice()
    {
        PhoneFixture f;
        f.store({account("a1", "本社", "TCP"), account("a2", "自宅")}, "a1");
        // The TCP account is active but this start is logged out, so nothing registers even though
        // a UDP account is stored beside it.
        QVERIFY(f.start());
        QCOMPARE(f.engine.count("register"), 0);
        auto *note = f.screen->findChild<QLabel *>("LineNote");
        QTRY_COMPARE(note->text(),
                     QStringLiteral("本社（TCP）はログイン中のみ接続できます。使うアカウントを"
                                    "選んでください"));
        auto *choose = f.screen->findChild<QPushButton *>("LineChooseButton");
        QVERIFY(choose->isVisibleTo(f.screen));
        QVERIFY(!f.screenshot("phone_line_needs_choice").isEmpty());
        // Tapping the choose button must put a SipSettingsScreen on top of the navigator.
        QTest::mouseClick(choose, Qt::LeftButton);
        QTRY_VERIFY(qobject_cast<SipSettingsScreen *>(f.navigator()->topPage()));
    }

    // A synced change of any technical setting of the organisation's extension reaches the
    // engine: registered as the active line itself, the line registers again with it; beside
    // another active line (the chat flavour), the extension's own registration is replaced (the
    // settings that the engine shares with the primary line, codecs and DTMF, stay the
    // primary's). A new label alone registers nothing again.
    void aSyncedChangeOfTheExtensionReachesItsRegistration_data()
    {
        // Builds two rows per AdvancedSettings key, one with the extension as the active line and
        // one beside a primary, plus two label-only rows marked by row -1.
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("itself");
        const QList<AdvancedSettings::Key> &keys = AdvancedSettings::keys();
        for (int row = 0; row < keys.size(); ++row) {
            // The key's storedKey fills the %s of the row name, so each failing row names its
            // setting.
            QTest::addRow("%s, the active line itself", keys.at(row).storedKey) << row << true;
            QTest::addRow("%s, beside the active line", keys.at(row).storedKey) << row << false;
        }
        QTest::addRow("a new label, the active line itself") << -1 << true;
        QTest::addRow("a new label, beside the active line") << -1 << false;
    }

    void aSyncedChangeOfTheExtensionReachesItsRegistration()
    {
        QFETCH(int, row);
        QFETCH(bool, itself);
        PhoneFixture f;
        // The beside rows need the chat flavour, since only there does the extension register next
        // to an active primary.
        if (!itself)
            AppVariant::setCurrent(AppVariant::chat);
        const SipAccount primary = account("a1", "受付");
        SipAccount extension = account("org1", "内線 201", "UDP", AccountOrigin::org, true);
        f.store({primary, extension}, itself ? "org1" : "a1");
        QVERIFY(f.start());
        f.registered();
        f.engine.clearInvocations();

        // One setting as the hub now gives it, the others as before.
        SipAccount::Changes synced;
        if (row < 0) {
            synced.label = QStringLiteral("内線 201（本社）");
        } else {
            const AdvancedSettings::Key &key = AdvancedSettings::keys().at(row);
            // The settings are written to JSON, the one stored key is overwritten with the value
            // from advancedSettingsSample, and the result is read back. Only that key comes from
            // the sample; every other value is the extension's own.
            OrderedJsonObject was;
            extension.advanced().writeJson(was);
            OrderedJsonObject sample;
            advancedSettingsSample().writeJson(sample);
            QJsonObject json = was.toObject();
            json.insert(key.storedKey, sample.toObject().value(key.storedKey));
            synced.advanced = AdvancedSettings::fromJson(json);
        }
        extension = extension.copyWith(synced);
        runTask(AccountRepository::saveAll({primary, extension}));
        if (row < 0) {
            // A label-only change waits 200 ms and must have sent nothing to the engine.
            QTest::qWait(200);
            QCOMPARE(f.operations(), QStringList());
            return;
        }
        const AdvancedSettings::Key &key = AdvancedSettings::keys().at(row);
        // The expected value is read through the same key from the changed settings, so it has the
        // same form the key gives the engine.
        const QVariant expected = key.value(extension.advanced());
        if (itself) {
            QVERIFY(f.waitForCount("register", 1));
            QCOMPARE(f.operations(), QStringList({"unregister", "initialize", "register"}));
            // Settings with enginePart account travel in register; the others travel in
            // initialize.
            const QString method = key.enginePart == AdvancedSettings::EnginePart::account
                    ? "register"
                    : "initialize";
            QCOMPARE(f.last(method).value(key.engineKey), expected);
            return;
        }
        QVERIFY(f.waitForCount("registerAccount", 1));
        // Beside a primary only the extension is replaced, through unregisterAccount and
        // registerAccount; the primary is not re-initialised.
        QCOMPARE(f.operations(), QStringList({"unregisterAccount", "registerAccount"}));
        QCOMPARE(f.last("registerAccount").value("accountId").toString(), QStringLiteral("org1"));
        // Core settings are shared with the primary line and stay the primary's, so they are not
        // looked for in registerAccount.
        if (key.enginePart != AdvancedSettings::EnginePart::core)
            QCOMPARE(f.last("registerAccount").value(key.engineKey), expected);
    }

    // A sync that brings other technical settings for the active account registers it with
    // them at once; a new label alone registers nothing again.
    void changedSettingsOfTheActiveAccountRegisterAtOnce()
    {
        PhoneFixture f;
        const SipAccount first = account("a1", "受付");
        f.store({first}, "a1");
        QVERIFY(f.start());
        f.registered();
        f.engine.clearInvocations();

        AdvancedSettings hub;
        hub.dtmfMode = DtmfMode::rfc2833;
        hub.codecs = QStringList({"PCMU/8000", "GSM/8000"});
        hub.keepAliveInterval = 45;
        // Three settings change at once. Codecs and dtmfMode are expected in initialize,
        // keepAliveInterval in register, and none of it needs a banner.
        runTask(AccountRepository::saveAll({first.copyWith({.advanced = hub})}));
        QVERIFY(f.waitForCount("register", 1));
        QCOMPARE(f.operations(), QStringList({"unregister", "initialize", "register"}));
        QCOMPARE(f.last("initialize").value("codecs").toStringList(), hub.codecs);
        QCOMPARE(f.last("initialize").value("dtmfMode").toString(), QStringLiteral("rfc2833"));
        QCOMPARE(f.last("register").value("keepAliveInterval").toInt(), 45);
        QVERIFY(shownAppMessage().isEmpty());

        f.engine.clearInvocations();
        // Same settings with only a new label: the row and the shared status follow the label, and
        // nothing reaches the engine after 100 ms.
        const SipAccount relabelled = first.copyWith({.label = "受付（1F）", .advanced = hub});
        runTask(AccountRepository::saveAll({relabelled}));
        QTRY_COMPARE(f.screen->activeAccountLabel(), QStringLiteral("受付（1F）"));
        QTRY_COMPARE(SipRegistrationStatus::active()->label, QStringLiteral("受付（1F）"));
        QTest::qWait(100);
        QCOMPARE(f.operations(), QStringList());
    }

    // The store held only the organisation's extension at start; the first account added and
    // made active registers at once.
    void theFirstAccountAddedBesideTheExtensionRegisters()
    {
        PhoneFixture f;
        const SipAccount extension = account("org1", "内線", "UDP", AccountOrigin::org, true);
        f.store({extension}, std::nullopt);
        QVERIFY(f.start(true));
        // Only the extension is stored, so nothing registers. noAccountsAtStart is still false
        // because the store was not empty.
        QCOMPARE(f.operations(), QStringList());
        QVERIFY(!f.screen->noAccountsAtStart());

        f.store({extension, account("a1", "受付")}, "a1");
        QVERIFY(f.waitForCount("register", 1));
        QCOMPARE(f.operations(), QStringList({"initialize", "register"}));
        QTRY_COMPARE(f.screen->activeAccountLabel(), QStringLiteral("受付"));
        QCOMPARE(SipRegistrationStatus::active()->label, QStringLiteral("受付"));
    }

    void failedAccountSwitchShowsTheReason()
    {
        PhoneFixture f;
        f.store({account("a1", "受付")}, "a1");
        QVERIFY(f.start());
        // The failure is set after start, so only the switch's register fails. The reason is
        // logged and shown in a banner that begins with the reconnect-failed text.
        f.engine.fail("register", "REG", "Forbidden");
        runTask(SIPHomeScreenProbe::switchAccount(f.screen, account("a1", "受付")));
        QVERIFY(f.log.contains("reconnect failed: "));
        QTRY_VERIFY(shownAppMessage().startsWith("再接続に失敗しました: "));
    }

    void disposalShutsTheEngineDown()
    {
        PhoneFixture f;
        f.store({account("a1", "受付")}, "a1");
        QVERIFY(f.start());
        // Puts up an incoming-call UI with no-op answer and decline tasks, so the test can check
        // that disposal clears it.
        IncomingCallUiState::show(
                "201", [] { return QCoro::Task<>(); }, [] { return QCoro::Task<>(); });
        f.engine.clearInvocations();
        // Deleting the screen must unregister and then dispose the engine, in that order, and
        // clear the incoming notifier and answer handler.
        delete f.screen.data();
        QVERIFY(f.waitForCount("dispose", 1));
        QCOMPARE(f.operations(), QStringList({"unregister", "dispose"}));
        QVERIFY(!IncomingCallUiState::notifier().value());
        QVERIFY(!IncomingCallUiState::answer());
    }

    void disposalMidRegistrationRegistersNothingAfterwards()
    {
        PhoneFixture f;
        f.store({account("a1", "受付")}, "a1");
        // hold keeps initialize pending. The screen is built directly, not through start, so it
        // can be deleted while initialize waits; after release nothing may register, and the log
        // says register was skipped.
        f.engine.hold("initialize");
        f.screen = new SIPHomeScreen();
        QVERIFY(f.waitForCount("initialize", 1));
        delete f.screen.data();
        QVERIFY(f.waitForCount("dispose", 1));
        f.engine.release("initialize");
        QTest::qWait(100);
        QCOMPARE(f.engine.count("register"), 0);
        QVERIFY(f.log.contains("register skipped"));
    }
};

// Feeds engine events to a started screen and checks the log relay, call state, incoming UI,
// ringtone, banners and call history.
class SIPHomeScreenEventsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void engineLogLinesAreRelayedWithoutKeepAlives()
    {
        PhoneFixture f;
        QVERIFY(f.start());
        f.engine.emitEvent({{"type", "log"}, {"message", "[engine] REGISTER sent"}});
        // OPTIONS keep-alive lines are dropped from the relay, while other engine log lines pass
        // through unchanged.
        f.engine.emitEvent({{"type", "log"}, {"message", "[engine] OPTIONS/cseq=12 sent"}});
        // A non-final transfer status is only logged as an event and shows no banner.
        f.engine.emitEvent({{"type", "transferStatus"}, {"code", 180}, {"final", false}});
        const QStringList lines = f.log.messages();
        QVERIFY(lines.contains("[engine] REGISTER sent"));
        QVERIFY(!f.log.contains("OPTIONS/cseq="));
        QVERIFY(f.log.contains("event: TransferStatusEvent"));
        QCOMPARE(shownAppMessage(), QString());
    }

    void extensionEventsStillWarmUpAudio()
    {
        PhoneFixture f;
        QVERIFY(f.start());
        // An extension REGISTERED still triggers warmUpAudio even though the screen's own regState
        // stays none.
        f.engine.emitEvent(registrationEvent("REGISTERED", "OK", "org1"));
        QVERIFY(f.waitForCount("warmUpAudio", 1));
        QCOMPARE(toString(f.screen->regState()), toString(RegistrationState::none));
    }

    // Also a call that was answered and then cut off by the engine because its media stopped:
    // the user is told why, whichever way the call was set up.
    void failedCallBanner_data()
    {
        QTest::addColumn<bool>("incomingFirst");
        QTest::addColumn<bool>("answered");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("banner");
        const QString mediaLost = "相手からの音声が途絶えたため、通話が切断されました";
        // An outgoing failure without a reason shows nothing, and "Busy Here" shows the
        // outgoing-failure prefix. An unanswered incoming call shows 不在着信. An answered call cut
        // with "Media lost" shows the media-lost text in either direction.
        QTest::newRow("outgoing, no reason") << false << false << ""
                                             << "";
        QTest::newRow("outgoing, busy") << false << false << "Busy Here"
                                        << "発信に失敗しました: ";
        QTest::newRow("incoming") << true << false << "Request Terminated"
                                  << "不在着信";
        QTest::newRow("outgoing, media lost") << false << true << "Media lost" << mediaLost;
        QTest::newRow("incoming, media lost") << true << true << "Media lost" << mediaLost;
    }

    void failedCallBanner()
    {
        QFETCH(bool, incomingFirst);
        QFETCH(bool, answered);
        QFETCH(QString, reason);
        QFETCH(QString, banner);
        PhoneFixture f;
        QVERIFY(f.start());
        if (incomingFirst)
            f.engine.emitEvent(incomingEvent("\"山田\" <sip:201@pbx.example.jp>"));
        else
            f.engine.emitEvent(callEvent("CALLING", "Calling"));
        if (answered)
            f.engine.emitEvent(callEvent("CONFIRMED", "OK"));
        // FAILED ends the call. The state is failed at once, the active-call signal is cleared,
        // and the state returns to none later.
        f.engine.emitEvent(callEvent("FAILED", reason));
        QCOMPARE(toString(f.screen->callState()), toString(CallState::failed));
        QVERIFY(!ActiveCallSignal::active().value());
        if (banner.isEmpty())
            QCOMPARE(shownAppMessage(), QString());
        else
            QTRY_VERIFY(shownAppMessage().startsWith(banner));
        if (answered && incomingFirst) {
            // The picture once the banner has faded in.
            QTRY_VERIFY(
                    currentAppMessage()
                    && qobject_cast<QGraphicsOpacityEffect *>(currentAppMessage()->graphicsEffect())
                                    ->opacity()
                            == 1.0);
            QVERIFY(!saveScreenshot(f.host.get(), "phone-media-lost-banner").isEmpty());
        }
        QTRY_COMPARE(toString(f.screen->callState()), toString(CallState::none));
    }

    // A call refused as busy during another is told as missed, with the caller's text shown
    // without the controls that would reorder it.
    void theMissedCallBannerShowsTheCallerWithoutControls_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("banner");
        QTest::newRow("display name")
                << QString::fromUtf8("\"山田\u202E0987\u202C \u2067受付\u2069\" "
                                     "<sip:201@pbx.example.jp>")
                << QString::fromUtf8("不在着信: 山田0987 受付");
        QTest::newRow("number alone") << QString::fromUtf8("<sip:03\u202E1234@pbx.example.jp>")
                                      << QString::fromUtf8("不在着信: 031234");
    }

    void theMissedCallBannerShowsTheCallerWithoutControls()
    {
        QFETCH(QString, from);
        QFETCH(QString, banner);
        PhoneFixture f;
        QVERIFY(f.start());
        f.engine.emitEvent(
                {{"type", "incomingCallRefused"}, {"from", from}, {"reason", "Busy Here"}});
        QTRY_COMPARE(shownAppMessage(), banner);
        // Only the display-name row is captured as a screenshot.
        if (QTest::currentDataTag() == QStringLiteral("display name")) {
            QTRY_VERIFY(appMessageShownWhole());
            QVERIFY(!f.screenshot("phone-missed-call-banner").isEmpty());
        }
    }

    // A caller refused while another rings would be told under the incoming call's overlay:
    // the notice waits for the overlay to go, however the ringing call ends, and names every
    // such caller, one with an invisible name by the number.
    void callersRefusedWhileAnotherRingsAreToldOnceTheOverlayGoes_data()
    {
        QTest::addColumn<QString>("end"); // how the ringing call ends: its engine's state
        QTest::addColumn<QString>("banner");
        // Both refused callers are named, joined by 、. The second has a name made only of
        // zero-width characters, so it is named by its number.
        const QString missed = QString::fromUtf8("不在着信: 佐藤、0312345678");
        QTest::newRow("answered") << "CONFIRMED" << missed;
        // When the ringing call itself went unanswered, its own 不在着信 comes first on a line of its
        // own.
        QTest::newRow("the caller gave up") << "FAILED" << QString::fromUtf8("不在着信\n") + missed;
        QTest::newRow("hung up") << "ENDED" << missed;
    }

    void callersRefusedWhileAnotherRingsAreToldOnceTheOverlayGoes()
    {
        QFETCH(QString, end);
        QFETCH(QString, banner);
        PhoneFixture f;
        QVERIFY(f.start());
        f.engine.emitEvent(incomingEvent("\"山田\" <sip:201@pbx.example.jp>"));
        QVERIFY(IncomingCallUiState::notifier().value());
        f.engine.emitEvent({{"type", "incomingCallRefused"},
                            {"from", "\"佐藤\" <sip:202@pbx.example.jp>"},
                            {"reason", "Busy Here"}});
        // The display name holds only zero-width characters (U+200B, U+200D, U+FEFF), which count
        // as no name.
        f.engine.emitEvent({{"type", "incomingCallRefused"},
                            {"from",
                             QString::fromUtf8("\"\u200B\u200D\uFEFF\" "
                                               "<sip:0312345678@pbx.example.jp>")},
                            {"reason", "Busy Here"}});
        QVERIFY(f.log.contains("missed while an incoming call rings"));
        // While the overlay is up both refusals are logged but nothing is shown.
        QCOMPARE(shownAppMessage(), QString());
        // The ringing call ends in the row's state. Only FAILED takes a missed-call reason; the
        // other states take OK.
        f.engine.emitEvent(callEvent(end, end == "FAILED" ? "Request Terminated" : "OK"));
        QVERIFY(!IncomingCallUiState::notifier().value());
        QTRY_COMPARE(shownAppMessage(), banner);
        // The notice stays: what the phone says next joins it.
        showAppMessage(f.screen, "next");
        // The notice stays after it is shown, and a later message joins it on a new line.
        QCOMPARE(shownAppMessage(), banner + "\nnext");
        if (end == "CONFIRMED")
            f.engine.emitEvent(callEvent("ENDED", "OK"));
        QTRY_COMPARE(toString(f.screen->callState()), toString(CallState::none));
    }

    void incomingCallRingsRecordsAndLastsInTheHistory()
    {
        PhoneFixture f;
        QVERIFY(f.start());
        f.engine.emitEvent(incomingEvent("\"山田 花子\" <sip:0312345678@pbx.example.jp>;tag=ab"));
        QVERIFY(f.log.contains("event: IncomingCallEvent from=\"山田 花子\""));
        QVERIFY(f.log.contains("incoming: ui=in-app-overlay ringtone=app via=direct-sip"));
        QVERIFY(f.log.contains("incoming: ringtone started (RingtonePlayer)"));
        QCOMPARE(toString(f.screen->callState()), toString(CallState::ringing));
        QVERIFY(f.screen->incomingRinging());
        QCOMPARE(f.screen->historyNumber(), QStringLiteral("0312345678"));
        QVERIFY(IncomingCallUiState::notifier().value());
        QTRY_VERIFY(RingtonePlayer::isPlaying());
        // The history entry is written while the call is still ringing, before it is answered.
        QTRY_COMPARE(runTask(CallHistoryRepository::loadAll()).size(), 1);

        QVERIFY(IncomingCallUiState::answer());
        // Calling the answer handler from IncomingCallUiState must send answer to the engine and
        // raise the active-call signal.
        QVERIFY(f.waitForCount("answer", 1));
        QVERIFY(ActiveCallSignal::active().value());
        f.engine.emitEvent(callEvent("CONFIRMED", "OK"));
        QVERIFY(f.log.contains("incoming: ringing finished state=CallState.confirmed reason=OK "
                               "rangForMs="));
        QVERIFY(f.log.contains(" answered=true"));
        QVERIFY(!IncomingCallUiState::notifier().value());
        QVERIFY(!RingtonePlayer::isPlaying());
        // The talk timer starts at CONFIRMED. Within 3 s it must reach a second.
        QTRY_VERIFY_WITH_TIMEOUT(f.screen->callSeconds() >= 1, 3000);

        f.engine.emitEvent(callEvent("ENDED", "Call ended"));
        // ENDED resets the talk time and the number shown for the history at once.
        QCOMPARE(f.screen->callSeconds(), 0);
        QCOMPARE(f.screen->historyNumber(), QString());
        QVERIFY(!ActiveCallSignal::active().value());
        // Reads the first entry's duration, or 0 when there is no entry or no duration yet, since
        // the history write finishes asynchronously.
        const auto talkTime = [] {
            const QList<CallHistoryEntry> entries = runTask(CallHistoryRepository::loadAll());
            return entries.isEmpty() ? 0 : entries.first().durationSec().value_or(0);
        };
        QTRY_VERIFY(talkTime() >= 1);
        const QList<CallHistoryEntry> history = runTask(CallHistoryRepository::loadAll());
        QCOMPARE(history.size(), 1);
        QCOMPARE(history.first().direction(), CallDirection::incoming);
        // After the end the state is ended at first and returns to none later.
        QCOMPARE(toString(f.screen->callState()), toString(CallState::ended));
        QTRY_COMPARE(toString(f.screen->callState()), toString(CallState::none));
    }

    // A number written into the display name is not the caller's: the history (which the user
    // dials from) takes the URI's user.
    void numberInTheDisplayNameIsNotRecorded_data()
    {
        QTest::addColumn<QString>("from");
        // One display name is itself a URI. The other hides a bracketed URI behind an escaped
        // quote inside the quoted name. In both, the real URI's user 0311200009 must be recorded.
        QTest::newRow("URI as name") << "\"sip:110@police\" <sip:0311200009@pbx.example.jp>;tag=x";
        QTest::newRow("bracket behind an escaped quote")
                << "\"a\\\"b<sip:0000@evil>c\" <sip:0311200009@pbx.example.jp>;tag=x";
    }

    void numberInTheDisplayNameIsNotRecorded()
    {
        QFETCH(QString, from);
        PhoneFixture f;
        QVERIFY(f.start());
        f.engine.emitEvent(incomingEvent(from));
        QVERIFY(f.screen->incomingRinging());
        QCOMPARE(f.screen->historyNumber(), QStringLiteral("0311200009"));
        QTRY_COMPARE(runTask(CallHistoryRepository::loadAll()).size(), 1);
        QCOMPARE(runTask(CallHistoryRepository::loadAll()).first().number(),
                 QStringLiteral("0311200009"));
        f.engine.emitEvent(callEvent("FAILED", ""));
    }

    // The talk time runs from the confirmed state to the end, even when the event loop was too
    // busy for the clock's ticks: a 2.3-second call lasts 2 seconds in the history, not 1.
    void talkTimeRunsFromConfirmedToEnded()
    {
        PhoneFixture f;
        QVERIFY(f.start());
        f.engine.emitEvent(incomingEvent("<sip:0312345678@pbx.example.jp>"));
        QVERIFY(IncomingCallUiState::answer());
        f.engine.emitEvent(callEvent("CONFIRMED", "OK"));
        // Sleeping 2300 ms blocks the event loop so no timer ticks arrive. callSeconds must still
        // be 2, derived from the time elapsed since CONFIRMED with 2.3 s truncated.
        QThread::msleep(2300);
        QCoreApplication::processEvents();
        QCOMPARE(f.screen->callSeconds(), 2);
        f.engine.emitEvent(callEvent("ENDED", "Call ended"));
        const auto talkTime = [] {
            const QList<CallHistoryEntry> entries = runTask(CallHistoryRepository::loadAll());
            return entries.isEmpty() ? 0 : entries.first().durationSec().value_or(0);
        };
        QTRY_COMPARE(talkTime(), 2);

        // A missed call right after it records no talk time of its own.
        f.engine.emitEvent(incomingEvent("<sip:0398765432@pbx.example.jp>"));
        f.engine.emitEvent(callEvent("FAILED", "Busy Here"));
        QTRY_COMPARE(runTask(CallHistoryRepository::loadAll()).size(), 2);
        QCOMPARE(runTask(CallHistoryRepository::loadAll()).first().durationSec(),
                 std::optional<int>());
    }

    void callerWithoutNumberRingsUnrecorded()
    {
        PhoneFixture f;
        QVERIFY(f.start());
        // An empty From still rings, but with no number nothing is written to the history.
        f.engine.emitEvent(incomingEvent(""));
        QVERIFY(f.screen->incomingRinging());
        QCOMPARE(f.screen->historyNumber(), QString());
        f.engine.emitEvent(callEvent("FAILED", ""));
        QCOMPARE(runTask(CallHistoryRepository::loadAll()).size(), 0);
    }

    void incomingCallJustAfterACallKeepsRinging()
    {
        PhoneFixture f;
        QVERIFY(f.start());
        f.engine.emitEvent(callEvent("CALLING", "Calling"));
        f.engine.emitEvent(callEvent("ENDED", "Call ended"));
        // Right after ENDED the screen still counts as busy. An incoming call arriving then must
        // still ring and keep ringing after 500 ms.
        QVERIFY(f.screen->isBusy());
        f.engine.emitEvent(incomingEvent("<sip:202@pbx.example.jp>"));
        QTest::qWait(500);
        QCOMPARE(toString(f.screen->callState()), toString(CallState::ringing));
        QVERIFY(f.screen->incomingRinging());
    }

    void failedTransferShowsItsCode()
    {
        PhoneFixture f;
        QVERIFY(f.start());
        // A final 200 is a successful transfer and shows nothing. A final 486 shows a banner with
        // the code.
        f.engine.emitEvent({{"type", "transferStatus"}, {"code", 200}, {"final", true}});
        QCOMPARE(shownAppMessage(), QString());
        f.engine.emitEvent({{"type", "transferStatus"}, {"code", 486}, {"final", true}});
        QTRY_COMPARE(shownAppMessage(), QStringLiteral("転送に失敗しました (486)"));
    }

    void disposalMidCallClearsTheCallViews()
    {
        PhoneFixture f;
        QVERIFY(f.start());
        f.engine.emitEvent(incomingEvent("<sip:203@pbx.example.jp>"));
        QVERIFY(IncomingCallUiState::notifier().value());
        f.engine.emitEvent(callEvent("CONFIRMED", "OK"));
        // A second incoming call rings during the confirmed one. Deleting the screen must clear
        // the incoming notifier and decline handler and stop the ringtone.
        f.engine.emitEvent(incomingEvent("<sip:204@pbx.example.jp>"));
        delete f.screen.data();
        QVERIFY(!IncomingCallUiState::notifier().value());
        QVERIFY(!IncomingCallUiState::decline());
        QTRY_VERIFY(!RingtonePlayer::isPlaying());
        // An ENDED arriving after deletion is still delivered, and the engine is disposed.
        f.engine.emitEvent(callEvent("ENDED", "Call ended"));
        QVERIFY(f.waitForCount("dispose", 1));
    }

    // The set-up card goes once a line has registered, and a later refusal is told by the chip,
    // not by the card coming back.
    void theSetUpCardStaysAwayAfterARegistration()
    {
        PhoneFixture f;
        f.store({account("a1", "本社")}, "a1");
        QVERIFY(f.start());
        // Looks for OnboardingChecklist; a missing checklist counts as not shown.
        const auto cardShown = [&f] {
            const auto *checklist = f.screen->findChild<QWidget *>("OnboardingChecklist");
            return checklist && checklist->isVisibleTo(f.screen);
        };
        QVERIFY(cardShown());
        f.registered();
        QTRY_VERIFY(!cardShown());
        // A refusal after a registration shows as failed state, but the set-up card must stay
        // away.
        f.engine.emitEvent(registrationEvent("FAILED", "Unauthorized"));
        QTRY_COMPARE(toString(f.screen->regState()), toString(RegistrationState::failed));
        // A checklist added to a shown card shows itself a loop turn later.
        QTest::qWait(50);
        QVERIFY(!cardShown());
    }

    void screenshot()
    {
        PhoneFixture f;
        f.store({account("a1", "本社 代表")}, "a1");
        QVERIFY(f.start());
        // The failed registration keeps the account label in the row, which the screenshot
        // records.
        f.engine.emitEvent(registrationEvent("FAILED", "Forbidden"));
        QTRY_COMPARE(f.screen->activeAccountLabel(), QStringLiteral("本社 代表"));
        QVERIFY(!f.screenshot("sip_home_screen").isEmpty());
    }
};

TAMSEL_TEST(SIPHomeScreenRegistrationTest)
TAMSEL_TEST(SIPHomeScreenEventsTest)
#include "sip_home_screen_test.moc"

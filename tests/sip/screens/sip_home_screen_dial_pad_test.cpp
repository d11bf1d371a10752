/*
 * Qt Test suites that drive the SIP home screen through PhoneFixture. Each test builds a fresh
 * fixture, starts it, and then feeds it keystrokes, mouse clicks or engine events through
 * f.engine; it then checks widgets that it finds by object name. The dial-pad class covers number
 * entry, paste, filling from an outgoing-call request, and the call buttons shown for each call
 * state. The displays class covers the registration chip, the banners, the call card, picking from
 * history, the guide link, the TLS diagnosis sheet and screenshots. Both classes are registered at
 * the end, and the trailing moc include supplies their Q_OBJECT code.
 */
#include "phone_fixture.h"
#include "support/browser_stub.h"
#include "support/test_registry.h"

#include "onboarding/sip_onboarding_card.h"
#include "sip/call_history_repository.h"
#include "sip/engine/engine_log_reading.h"
#include "sip/outgoing_call_request.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QToolButton>

using namespace PhoneTest;

namespace {

// Text of the shown number, which can differ from dialNumber() while a display destination is set;
// it dereferences findChild directly, so a renamed label crashes the test instead of failing a
// comparison.
QString numberText(const PhoneFixture &f)
{
    return f.screen->findChild<QLabel *>("NumberText")->text();
}

// Returns nullptr if no "Backspace" tool button exists, and callers dereference it unchecked.
QToolButton *backspace(const PhoneFixture &f)
{
    return f.screen->findChild<QToolButton *>("Backspace");
}

// Text of the registration chip, read from the "RegistrationStatus" label.
QString chipText(const PhoneFixture &f)
{
    return f.screen->findChild<QLabel *>("RegistrationStatus")->text();
}

} // namespace

// Number entry and call controls, driven from the keyboard, the on-screen keys, the clipboard and
// outgoing-call requests.
class SIPHomeScreenDialPadTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void keyboardEditsTheNumber()
    {
        PhoneFixture f;
        QVERIFY(f.start(true));
        // QTRY because focus reaches the keyboard widget only after the event loop runs.
        QTRY_VERIFY(f.keyboard()->hasFocus());
        // An empty number hides backspace and disables Call.
        QVERIFY(!backspace(f)->isVisible());
        QVERIFY(!f.callButton("Call")->isEnabled());
        f.type("+81a3*#");
        // Trace: from "+81a3*#" the letter 'a' is dropped and "+", digits, "*" and "#" are kept,
        // giving "+813*#".
        QCOMPARE(f.screen->dialNumber(), QStringLiteral("+813*#"));
        QCOMPARE(numberText(f), QStringLiteral("+813*#"));
        QVERIFY(backspace(f)->isVisible());
        QVERIFY(f.callButton("Call")->isEnabled());
        // Removes only the last character, the "#".
        f.press(Qt::Key_Backspace);
        QCOMPARE(f.screen->dialNumber(), QStringLiteral("+813*"));

        // A held key enters its digit once.
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_5, Qt::NoModifier, "5", true);
        // sendEvent delivers synchronously, and the event has autorepeat set to true, so the
        // unchanged number shows that repeats are ignored.
        QCoreApplication::sendEvent(f.keyboard(), &repeat);
        QCOMPARE(f.screen->dialNumber(), QStringLiteral("+813*"));

        // The on-screen 0 enters 0, never "+"; the backspace icon removes one character.
        for (QAbstractButton *key : f.screen->findChildren<QAbstractButton *>("DialKey")) {
            // Every dial key shares the object name "DialKey", so the 0 key is picked out by its
            // accessible name.
            if (key->accessibleName() == "0")
                QTest::mouseClick(key, Qt::LeftButton);
        }
        QCOMPARE(f.screen->dialNumber(), QStringLiteral("+813*0"));
        QTest::mouseClick(backspace(f), Qt::LeftButton);
        QCOMPARE(f.screen->dialNumber(), QStringLiteral("+813*"));
        // Held down, it empties the number.
        QTest::mousePress(backspace(f), Qt::LeftButton);
        // QTRY because holding deletes characters over time until the number is empty.
        QTRY_COMPARE(f.screen->dialNumber(), QString());
        QTest::mouseRelease(backspace(f), Qt::LeftButton);
        QCOMPARE(f.screen->dialNumber(), QString());
        // Backspace on an empty number leaves it empty.
        f.press(Qt::Key_Backspace);
        QCOMPARE(f.screen->dialNumber(), QString());
    }

    // With an account registered, Return on an empty number must start no call, and it must write
    // no empty-destination abort message to the log.
    void enterWithoutANumberDoesNothing()
    {
        PhoneFixture f;
        f.store({account("a1", "受付")}, "a1");
        QVERIFY(f.start(true));
        f.registered();
        f.press(Qt::Key_Return);
        QCOMPARE(f.engine.count("call"), 0);
        QVERIFY(!f.log.contains("handleCall: abort — dest is empty"));
    }

    void editingFoldsTheDisplayedDestination()
    {
        PhoneFixture f;
        QVERIFY(f.start(true));
        f.engine.emitEvent(registrationEvent("REGISTERED", "OK"));
        // The engine is made to refuse the call, so the count still rises but the screen stays on
        // the home view with its fields filled.
        f.engine.fail("call", "CALL", "486 Busy Here");
        OutgoingCallTarget target;
        target.number = QStringLiteral("*812#0312345678");
        target.name = QStringLiteral("営業部");
        target.displayDestination = QStringLiteral("0312345678");
        target.isRoomCall = true;
        // The engine refuses the call: the request has filled the fields.
        OutgoingCallRequest::request(target);
        QTRY_COMPARE(f.engine.count("call"), 1);
        // The label shows displayDestination, not the full number with its "*812#" prefix.
        QCOMPARE(numberText(f), QStringLiteral("0312345678"));
        f.type("9");
        // Trace: the edit applies to the shown "0312345678", so typing 9 gives "03123456789", and
        // the separate display destination is cleared.
        QCOMPARE(f.screen->dialNumber(), QStringLiteral("03123456789"));
        QCOMPARE(f.screen->displayDestination(), QString());

        // The same request fills the fields again, so the backspace below also edits the shown
        // destination: "0312345678" loses its last digit.
        OutgoingCallRequest::request(target);
        QTRY_COMPARE(f.engine.count("call"), 2);
        f.press(Qt::Key_Backspace);
        QCOMPARE(f.screen->dialNumber(), QStringLiteral("031234567"));
    }

    // Paste appends only the dialable characters from the clipboard and ignores clipboard text
    // that has none of them.
    void pasteKeepsOnlyDialableCharacters()
    {
        PhoneFixture f;
        QVERIFY(f.start(true));
        f.type("0");
        QGuiApplication::clipboard()->setText(QStringLiteral("+81 (3) 1234-5678"));
        QTest::keyClick(f.keyboard(), Qt::Key_V, Qt::ControlModifier);
        // Trace: spaces, parentheses and the hyphen are dropped from "+81 (3) 1234-5678", and
        // "+81312345678" is appended after the typed "0", with "+" kept even mid-number.
        QTRY_COMPARE(f.screen->dialNumber(), QStringLiteral("0+81312345678"));
        QGuiApplication::clipboard()->setText(QStringLiteral("山田さん"));
        QTest::keyClick(f.keyboard(), Qt::Key_V, Qt::ControlModifier);
        // A "nothing changed" check cannot be retried with QTRY, so a short wait gives any
        // deferred paste time to land first.
        QTest::qWait(20);
        QCOMPARE(f.screen->dialNumber(), QStringLiteral("0+81312345678"));

        // The number's context menu offers the same.
        f.press(Qt::Key_Backspace);
        QGuiApplication::clipboard()->setText(QStringLiteral("8"));
        QWidget *text = f.screen->findChild<QLabel *>("NumberText");
        QString offered;
        // The timer is armed before the right-click so that it can find and drive the menu even if
        // showing the menu blocks the click call.
        QTimer::singleShot(100, [&offered] {
            for (QWidget *window : QApplication::topLevelWidgets()) {
                auto *menu = qobject_cast<QMenu *>(window);
                // Only a visible top-level QMenu named "PasteMenu" is used; any other top-level
                // window is skipped.
                if (!menu || !menu->isVisible() || menu->objectName() != "PasteMenu")
                    continue;
                QAction *paste = menu->actions().first();
                offered = paste->text();
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(paste).center());
            }
        });
        QTest::mouseClick(text, Qt::RightButton);
        // QTRY because offered is set from the timer callback, after the click returns.
        QTRY_COMPARE(offered, QStringLiteral("貼り付け"));
        QTRY_COMPARE(f.screen->dialNumber(), QStringLiteral("0+81312345678"));
    }

    // The buttons shown follow the call events: Call when idle, Hang up while calling, and the
    // four in-call controls once confirmed.
    void callButtonsFollowTheCallState()
    {
        PhoneFixture f;
        QVERIFY(f.start(true));
        QVERIFY(f.callButton("Call"));
        f.engine.emitEvent(callEvent("CALLING", "Calling"));
        QVERIFY(f.callButton("Hang up"));
        QVERIFY(!f.callButton("Call"));
        f.engine.emitEvent(callEvent("CONFIRMED", "OK"));
        for (const QString &label : {"Hold", "Hang up", "Transfer", "Park"})
            QVERIFY2(f.callButton(label), qPrintable(label));
        // During a confirmed call, Return hangs up instead of dialing.
        f.press(Qt::Key_Return);
        QVERIFY(f.waitForCount("hangup", 1));
        // After the hangup the Call button comes back.
        QTRY_VERIFY(f.callButton("Call"));
    }
};

// Home-screen displays: the registration chip, banners, the call card, history, the guide link and
// connection diagnosis.
class SIPHomeScreenDisplaysTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The two FAILED rows differ only in reason, and they must map to different chip texts; only
    // FAILED rows show the diagnosis button.
    void chipFollowsTheRegistration_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("chip");
        QTest::addColumn<bool>("diagnosis");
        QTest::newRow("registered") << "REGISTERED"
                                    << "OK"
                                    << "登録済" << false;
        QTest::newRow("registering") << "REGISTERING"
                                     << ""
                                     << "接続中" << false;
        QTest::newRow("auth") << "FAILED"
                              << "Unauthorized"
                              << "認証失敗" << true;
        QTest::newRow("failed") << "FAILED"
                                << "Request Timeout"
                                << "登録失敗" << true;
    }

    void chipFollowsTheRegistration()
    {
        QFETCH(QString, state);
        QFETCH(QString, reason);
        QFETCH(QString, chip);
        QFETCH(bool, diagnosis);
        PhoneFixture f;
        QVERIFY(f.start(true));
        // The chip text before any registration event arrives.
        QCOMPARE(chipText(f), QStringLiteral("未接続"));
        f.engine.emitEvent(registrationEvent(state, reason));
        QCOMPARE(chipText(f), chip);
        QCOMPARE(f.screen->findChild<QToolButton *>("DiagnosisButton")->isVisible(), diagnosis);
    }

    // Started with false, the screen hides the chip and settings button and creates no onboarding
    // card at all.
    void chatFlavourShowsNoChipBeforeRegistering()
    {
        PhoneFixture f;
        QVERIFY(f.start(false));
        QVERIFY(!f.screen->findChild<QWidget *>("RegistrationChip")->isVisible());
        QVERIFY(!f.screen->findChild<QWidget *>("SettingsButton")->isVisible());
        QVERIFY(!f.screen->findChild<SipOnboardingCard *>());
    }

    // Once closed, the login banner stays hidden even after a later registration event.
    void loginBannerStaysClosed()
    {
        PhoneFixture f;
        QVERIFY(f.start(true));
        auto *banner = f.screen->findChild<QWidget *>("LoginPromptBanner");
        QVERIFY(banner->isVisible());
        QVERIFY(f.screen->findChild<QWidget *>("AccountButton")->isVisible());
        QTest::mouseClick(f.screen->findChild<QToolButton *>("LoginBannerClose"), Qt::LeftButton);
        QVERIFY(!banner->isVisible());
        f.engine.emitEvent(registrationEvent("REGISTERED", "OK"));
        QVERIFY(!banner->isVisible());
    }

    // Logging in before start hides both the login prompt and the account button from the
    // beginning.
    void loggedInUserSeesNeitherBannerNorAccountButton()
    {
        PhoneFixture f;
        QVERIFY(f.logIn(3));
        QVERIFY(f.start(true));
        QVERIFY(!f.screen->findChild<QWidget *>("LoginPromptBanner")->isVisible());
        QVERIFY(!f.screen->findChild<QWidget *>("AccountButton")->isVisible());
    }

    // An offered incoming call shows no card; answering it with Call shows the card, whose status
    // then runs a timer once the call is confirmed.
    void callCardShowsPeerAndStatus()
    {
        PhoneFixture f;
        QVERIFY(f.start(true));
        auto *card = f.screen->findChild<QWidget *>("ActiveCallCard");
        QVERIFY(!card->isVisible());
        f.engine.emitEvent(incomingEvent("\"山田 花子\" <sip:0312345678@pbx.example.jp>"));
        // Only offered: no card yet.
        QVERIFY(!card->isVisible());
        QVERIFY(f.click("Call"));
        QTRY_VERIFY(card->isVisible());
        const auto status = [&] { return card->findChild<QLabel *>("CallCardStatus")->text(); };
        QCOMPARE(status(), QStringLiteral("接続中..."));
        // The peer shown is the quoted display-name part of the From value, without the SIP URI.
        QCOMPARE(card->findChild<QLabel *>("CallCardPeer")->text(), QStringLiteral("山田 花子"));
        f.engine.emitEvent(callEvent("CONFIRMED", "OK"));
        QCOMPARE(status(), QStringLiteral("通話中 00:00"));
        // The timer must advance from 00:00 to 00:01 within three seconds.
        QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("通話中 00:01"), 3000);
    }

    // Picking a history row returns to the home screen with that number filled in, replacing what
    // was typed, and places no call.
    void historyEntryFillsTheNumber()
    {
        PhoneFixture f;
        runTask(CallHistoryRepository::record("0312345678", CallDirection::outgoing));
        runTask(CallHistoryRepository::record("0355550101", CallDirection::incoming));
        QVERIFY(f.start(true));
        f.type("99");
        QTest::mouseClick(f.screen->findChild<QToolButton *>("HistoryButton"), Qt::LeftButton);
        QTRY_COMPARE(f.navigator()->currentWidget()->objectName(),
                     QStringLiteral("CallHistoryScreen"));
        QList<QWidget *> rows;
        // The row list is re-read on each retry until both recorded entries are shown.
        QTRY_COMPARE((rows = f.navigator()->currentWidget()->findChildren<QWidget *>("historyRow"))
                             .size(),
                     2);
        // The older entry, second in the list: the picked number replaces what was typed.
        QTest::mouseClick(rows.at(1), Qt::LeftButton, {}, QPoint(60, 10));
        // Picking a row navigates back to the home screen.
        QTRY_COMPARE(f.navigator()->currentWidget(), f.screen.data());
        QTRY_COMPARE(f.screen->dialNumber(), QStringLiteral("0312345678"));
        QCOMPARE(numberText(f), QStringLiteral("0312345678"));
        // Ready to call, nothing dialled.
        QVERIFY(f.callButton("Call")->isEnabled());
        QCOMPARE(f.engine.count("call"), 0);
    }

    // "使い方" opens the usage guide on the hub the app talks to; when no browser takes it, a
    // banner says so with the address.
    void theUsageGuideOpensOnTheHubInUse()
    {
        PhoneFixture f;
        QVERIFY(f.start(true));
        auto *guide = f.screen->findChild<QPushButton *>("UsageGuideButton");
        // The expected URL is built from the fixture hub's base URL, so the test follows whichever
        // hub the fixture runs.
        const QString url = f.hub.baseUrl() + "/guide/usage";
        {
            // The stub is scoped to this block, so the second click below runs without it.
            BrowserStub browser;
            QTest::mouseClick(guide, Qt::LeftButton);
            QCOMPARE(browser.opened, QList<QUrl>({QUrl(url)}));
            QCOMPARE(shownAppMessage(), QString());
        }
        // A handler that cannot open anything stands for a desktop without a browser.
        QObject refusing;
        // A handler whose slot does not exist makes opening the URL fail; Qt's warning about it is
        // expected just below.
        QDesktopServices::setUrlHandler("http", &refusing, "noSuchSlot");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("No such method"));
        QTest::mouseClick(guide, Qt::LeftButton);
        // Unset at once so that the failing handler does not leak into later tests.
        QDesktopServices::unsetUrlHandler("http");
        // QTRY because the message can appear after the click returns; it must end with the exact
        // URL that failed.
        QTRY_COMPARE(shownAppMessage(), QStringLiteral("ブラウザを開けませんでした: ") + url);
        QVERIFY(f.log.contains("openGuideUrl: openExternalUrl returned false (" + url + ")"));
    }

    // TLS failures of a server given by its IP address. A certificate that names other hosts
    // only: the diagnosis says that the address is missing from the certificate, not that it is
    // bad. A certificate the machine does not trust: the diagnosis leads to trusting its issuer
    // in the system's store, and names the switch that turns every check off only as unsafe.
    void tlsCertificateFailuresAreDiagnosed_data()
    {
        // Each row gives a registration failure reason, the texts the diagnosis sheet must show
        // and must not show, and a screenshot name.
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QStringList>("shownTexts");
        QTest::addColumn<QStringList>("absentTexts");
        QTest::addColumn<QString>("screenshot");
        // The reason joins the engine's own log phrase with the address in parentheses, so the
        // diagnosis can quote the address back.
        QTest::newRow("certificate without the server's address")
                << QString(EngineLogReading::certificateLacksAddress) + " (192.0.2.10)"
                << QStringList{"証明書にサーバの IP アドレスが含まれていません", "192.0.2.10"}
                << QStringList{"不正な証明書"} << "sip_home_diagnosis_ip_address";
        QTest::newRow("certificate of an untrusted issuer")
                << "TLS handshake failed: certificate verify failed"
                << QStringList{"証明書ストアで信頼する", "sudo update-ca-certificates",
                               "/usr/local/share/ca-certificates/",
                               "「不正な証明書を許可」は証明書の確認をすべて止めるため安全ではあり"
                               "ません"}
                << QStringList{"を有効化", "は無効）"}
                << "sip_home_diagnosis_untrusted_certificate";
    }

    void tlsCertificateFailuresAreDiagnosed()
    {
        QFETCH(QString, reason);
        QFETCH(QStringList, shownTexts);
        QFETCH(QStringList, absentTexts);
        QFETCH(QString, screenshot);
        PhoneFixture f;
        // Logged in, so no login banner takes space in the screenshot.
        QVERIFY(f.logIn(3));
        // A single TLS account addressed by IP and made active, matching the address in the data
        // rows.
        f.store({SipAccount(SipAccount::Fields{.id = "t1",
                                               .label = "本社 (TLS)",
                                               .server = "192.0.2.10:5061",
                                               .sipUri = "sip:t1@192.0.2.10",
                                               .password = "pw-t1",
                                               .displayName = "本社",
                                               .transport = "TLS"})},
                "t1");
        QVERIFY(f.start(true));
        f.engine.emitEvent(registrationEvent("FAILED", reason));
        QCOMPARE(chipText(f), QStringLiteral("登録失敗"));
        QTest::mouseClick(f.screen->findChild<QToolButton *>("DiagnosisButton"), Qt::LeftButton);
        QWidget *sheet = nullptr;
        // The sheet is looked up on the host, not the screen, because it is not a child of the
        // home screen.
        QTRY_VERIFY((sheet = f.host->findChild<QWidget *>("ConnectionDiagnosisSheet")));
        QStringList texts;
        for (const QLabel *label : sheet->findChildren<QLabel *>())
            texts.append(label->text());
        // All label texts are joined, so each expected phrase may sit in any label of the sheet.
        const QString shown = texts.join('\n');
        for (const QString &text : shownTexts)
            QVERIFY2(shown.contains(text), qPrintable(text + "\n---\n" + shown));
        for (const QString &text : absentTexts)
            QVERIFY2(!shown.contains(text), qPrintable(text + "\n---\n" + shown));
        // The screenshot must produce a non-empty result.
        QVERIFY(!f.screenshot(screenshot, QSize(420, 800)).isEmpty());
    }

    // Captures three stages in order: idle with a typed number, in a call, and the diagnosis sheet
    // after the call ends and registration fails.
    void screenshots()
    {
        PhoneFixture f;
        f.store({account("a1", "本社 代表 (03-1234-5678)")}, "a1");
        QVERIFY(f.start(true));
        f.registered();
        // QTRY because the active account label is filled after registration, not at start.
        QTRY_COMPARE(f.screen->activeAccountLabel(), QStringLiteral("本社 代表 (03-1234-5678)"));
        f.type("0312345678");
        QVERIFY(!f.screenshot("sip_home_idle", QSize(700, 860)).isEmpty());

        f.engine.emitEvent(callEvent("CONFIRMED", "OK"));
        QVERIFY(!f.screenshot("sip_home_in_call", QSize(420, 800)).isEmpty());

        f.engine.emitEvent(callEvent("ENDED", "Call ended"));
        // The call is ended before the failure so that the home screen's diagnosis button is
        // reachable.
        f.engine.emitEvent(registrationEvent("FAILED", "Request Timeout"));
        QTest::mouseClick(f.screen->findChild<QToolButton *>("DiagnosisButton"), Qt::LeftButton);
        QTRY_VERIFY(f.host->findChild<QWidget *>("ConnectionDiagnosisSheet"));
        QVERIFY(!f.screenshot("sip_home_diagnosis", QSize(420, 800)).isEmpty());
    }
};

// Registers both classes with the test registry; the moc include below must follow, because the
// classes are declared in this .cpp file.
TAMSEL_TEST(SIPHomeScreenDialPadTest)
TAMSEL_TEST(SIPHomeScreenDisplaysTest)
#include "sip_home_screen_dial_pad_test.moc"

/*
 * Checks the two onboarding cards. The SIP card has one required step whose wording depends on hub
 * login; it hides once registered or dismissed, and a dismissal lasts for the rest of the run. The
 * chat card has two steps and shows only while there are no rooms; its microphone step follows a
 * probe that the test controls. init resets authentication, the SIP card's run-wide dismissal, the
 * variant and the brand, and installs a probe that reads _microphone. cleanup removes the probe
 * and restores the SIP variant. returnToForeground is how a test makes the cards look at the probe
 * again.
 */
#include "support/log_capture.h"
#include "support/test_registry.h"

#include "auth/auth_service.h"
#include "onboarding/chat_onboarding_card.h"
#include "onboarding/sip_onboarding_card.h"
#include "utils/hub_http.h"
#include "utils/microphone_permission.h"
#include "variant/app_variant.h"
#include "variant/brand.h"
#include "widgets/onboarding_checklist.h"
#include "widgets/setting_help.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace {
// The logged-in wording. The logged-out one below differs only in adding that syncing happens once
// the user logs in.
const QString loggedInText = QStringLiteral(
        "通話には SIP "
        "アカウントが必要です。組織から配信される場合は自動で同期されます。ご自身で設定"
        "が必要か分からないときは、組織の管理者にお問い合わせください。");
const QString loggedOutText =
        QStringLiteral("通話には SIP "
                       "アカウントが必要です。組織から配信される場合は、ログインすると自動で同期さ"
                       "れます。ご自身で設定"
                       "が必要か分からないときは、組織の管理者にお問い合わせください。");

QList<QWidget *> rowsOf(QWidget *card)
{
    // Rows are found by object name, which is what lets a test check one row's description, button
    // or title.
    return card->findChildren<QWidget *>("onboardingStepRow");
}

QString descriptionOf(QWidget *row)
{
    // Assumes every row has a stepDescription label.
    return row->findChild<QLabel *>("stepDescription")->text();
}

// The application leaving the foreground and coming back.
void returnToForeground()
{
    // Both signals are emitted, inactive first, so the cards see a full leave-and-return cycle.
    Q_EMIT qApp->applicationStateChanged(Qt::ApplicationInactive);
    Q_EMIT qApp->applicationStateChanged(Qt::ApplicationActive);
}

void dismiss(QWidget *card)
{
    card->findChild<QToolButton *>("onboardingDismiss")->click();
}
} // namespace

class OnboardingCardsTest : public QObject
{
    Q_OBJECT

private:
    // Read by the probe installed in init. Tests flip it to stand for a microphone that appears or
    // goes away.
    bool _microphone = false;

private Q_SLOTS:
    // The help URLs checked below begin with this base.
    void initTestCase() { HubHttp::setBaseUrl(QStringLiteral("https://hub.example")); }

    void init()
    {
        AuthService::resetForTest();
        SipOnboardingCard::resetDismissedThisRun();
        AppVariant::setCurrent(AppVariant::chat);
        Brand::setCurrent(Brand::tamsel);
        _microphone = false;
        // The probe captures `this`, so cleanup clears it again after every test.
        MicrophonePermission::setAudioInputProbe([this] { return _microphone; });
    }

    void cleanup()
    {
        MicrophonePermission::setAudioInputProbe({});
        AppVariant::setCurrent(AppVariant::sip);
    }

    void sipCardHasOneRequiredStep_data()
    {
        QTest::addColumn<bool>("loggedIn");
        QTest::addColumn<QString>("description");
        QTest::newRow("logged out") << false << loggedOutText;
        QTest::newRow("logged in") << true << loggedInText;
    }

    // With false as the first constructor argument the card shows its checklist; with true, as in
    // sipCardFollowsRegistrationAndLogin, it starts hidden. Only the description depends on login,
    // and clicking the step's action calls the callback once.
    void sipCardHasOneRequiredStep()
    {
        QFETCH(bool, loggedIn);
        if (loggedIn)
            AuthService::setToken("tok");
        int opened = 0;
        SipOnboardingCard card(false, [&] { ++opened; });
        OnboardingChecklist *checklist = card.visibleChecklist();
        QVERIFY(checklist);
        QCOMPARE(checklist->title(), QStringLiteral("はじめに — 次にやること"));
        QCOMPARE(checklist->steps().size(), 1);
        const OnboardingStep &step = checklist->steps().first();
        QCOMPARE(step.title(), QStringLiteral("SIP アカウントを準備する"));
        QTEST(step.description(), "description");
        QVERIFY(step.required());
        QCOMPARE(step.actionLabel(), QStringLiteral("SIP 設定を確認"));
        QCOMPARE(step.helpUrl(), QStringLiteral("https://hub.example/guide/sip-sync#personal"));
        card.findChild<QPushButton *>("stepAction")->click();
        QCOMPARE(opened, 1);
    }

    // The wording is checked again only after the auth revision is bumped, and the card updates in
    // place without being rebuilt. setRegistered(true) hides the checklist.
    void sipCardFollowsRegistrationAndLogin()
    {
        SipOnboardingCard card(true, {});
        QVERIFY(!card.visibleChecklist());
        card.setRegistered(false);
        QVERIFY(card.visibleChecklist());
        QCOMPARE(descriptionOf(rowsOf(&card).first()), loggedOutText);
        // A login while the card is shown changes the wording at once.
        AuthService::setToken("tok");
        AuthService::authRevision().bump();
        QCOMPARE(descriptionOf(rowsOf(&card).first()), loggedInText);
        card.setRegistered(true);
        QVERIFY(!card.visibleChecklist());
    }

    // A dismissal outlives the card: a later instance starts dismissed, and a foreground return
    // does not bring it back. Only resetDismissedThisRun brings it back.
    void closedSipCardStaysAwayForTheRun()
    {
        {
            SipOnboardingCard card(false, {});
            dismiss(&card);
            QVERIFY(card.isDismissed());
            QVERIFY(!card.visibleChecklist());
            returnToForeground();
            QVERIFY(!card.visibleChecklist());
        }
        SipOnboardingCard later(false, {});
        QVERIFY(later.isDismissed());
        QVERIFY(!later.visibleChecklist());
        // A new process starts with the card again.
        SipOnboardingCard::resetDismissedThisRun();
        SipOnboardingCard afterRestart(false, {});
        QVERIFY(afterRestart.visibleChecklist());
    }

    void chatCardSteps_data()
    {
        QTest::addColumn<bool>("hasRooms");
        QTest::addColumn<bool>("microphone");
        QTest::addColumn<bool>("shown");
        QTest::newRow("no rooms, no microphone") << false << false << true;
        QTest::newRow("no rooms, microphone") << false << true << true;
        // Whether the card shows depends only on rooms. The microphone decides only whether the
        // second step is struck out.
        QTest::newRow("rooms, no microphone") << true << false << false;
        QTest::newRow("rooms and microphone") << true << true << false;
    }

    void chatCardSteps()
    {
        QFETCH(bool, hasRooms);
        QFETCH(bool, microphone);
        QFETCH(bool, shown);
        _microphone = microphone;
        ChatOnboardingCard card(hasRooms, {});
        QCOMPARE(card.micGranted(), microphone);
        OnboardingChecklist *checklist = card.visibleChecklist();
        QCOMPARE(checklist != nullptr, shown);
        if (!shown)
            return;
        QCOMPARE(checklist->title(), QStringLiteral("はじめに — Tamsel Chat の使い方"));
        const QList<QWidget *> rows = rowsOf(&card);
        QCOMPARE(rows.size(), 2);
        // The button stays under the first step, whatever the microphone.
        QCOMPARE(card.findChildren<QPushButton *>("stepAction").size(), 1);
        QVERIFY(rows.at(0)->findChild<QPushButton *>("stepAction"));
        // The second step's title is struck out exactly when the probe reports a microphone, and
        // that step is not required.
        QCOMPARE(rows.at(1)->findChild<QLabel *>("stepTitle")->font().strikeOut(), microphone);
        QCOMPARE(checklist->steps().at(0).helpUrl(),
                 QStringLiteral("https://hub.example/guide/chat-usage#rooms"));
        QCOMPARE(checklist->steps().at(1).helpUrl(),
                 QStringLiteral("https://hub.example/guide/microphone"));
        QVERIFY(!checklist->steps().at(1).required());
    }

    void chatCardCreatesARoomAndSeesAMicrophoneOnReturn()
    {
        int created = 0;
        ChatOnboardingCard card(false, [&] { ++created; });
        card.findChild<QPushButton *>("stepAction")->click();
        QCOMPARE(created, 1);
        QVERIFY(!card.visibleChecklist()->steps().at(1).done());
        // Changing the probe alone changes nothing. The card reads it again only on
        // returnToForeground.
        _microphone = true; // plugged in while the application was in the background
        QVERIFY(!card.visibleChecklist()->steps().at(1).done());
        returnToForeground();
        QVERIFY(card.visibleChecklist()->steps().at(1).done());
        // Having rooms hides the whole checklist, even with a step still open.
        card.setHasRooms(true);
        QVERIFY(!card.visibleChecklist());
    }

    void microphoneRequestFallsBackToTheMissingSettings()
    {
        LogCapture log;
        ChatOnboardingCard card(false, {});
        card.resize(400, 400);
        card.show();
        // Clicking the microphone row without a microphone falls back to opening the app settings.
        // A second click with a microphone present marks the step as granted and does not open the
        // settings again, so the log counts one.
        QTest::mouseClick(rowsOf(&card).at(1), Qt::LeftButton, {}, QPoint(2, 2));
        QVERIFY(log.contains("MicrophonePermission.openAppSettings"));
        QVERIFY(!card.micGranted());
        _microphone = true;
        QTest::mouseClick(rowsOf(&card).at(1), Qt::LeftButton, {}, QPoint(2, 2));
        QVERIFY(card.micGranted());
        QCOMPARE(log.count("MicrophonePermission.openAppSettings"), 1);
    }

    // Unlike the SIP card, a chat dismissal lasts only for that instance. It survives setHasRooms
    // and a foreground return, but a newly built card shows again.
    void closedChatCardLastsForThisCardOnly()
    {
        {
            ChatOnboardingCard card(false, {});
            dismiss(&card);
            QVERIFY(!card.visibleChecklist());
            card.setHasRooms(false);
            returnToForeground();
            QVERIFY(!card.visibleChecklist());
        }
        ChatOnboardingCard rebuilt(false, {});
        QVERIFY(rebuilt.visibleChecklist());
    }
};

TAMSEL_TEST(OnboardingCardsTest)
#include "onboarding_cards_test.moc"

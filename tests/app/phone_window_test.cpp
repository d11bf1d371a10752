/*
 * Drives the started application through its own window while logged out or in a call, resizing it
 * and checking where widgets land. A shared hub and a fresh scripted engine, key store, data
 * directory and card state back each test. Each test calls start() first and then works through
 * phone() and window(). Geometry is compared in window coordinates through inWindow(), and layouts
 * are settled by resizeTo() before any rectangle is read. cleanup() undoes the window, auth and
 * sync-status state, so one test's failed sync line or login never reaches the next.
 */
#include "support/app_message_probe.h"
#include "support/fake_hub.h"
#include "support/memory_secure_store.h"
#include "support/screenshot.h"
#include "support/scripted_sip_engine.h"
#include "support/task_runner.h"
#include "support/test_registry.h"

#include "app/app_startup.h"
#include "app/my_app.h"
#include "app/tamsel_application.h"
#include "auth/auth_service.h"
#include "onboarding/sip_onboarding_card.h"
#include "sip/accounts/account_repository.h"
#include "sip/caller_id_prefix/caller_id_prefix_api.h"
#include "sip/screens/dial_key.h"
#include "sip/screens/sip_home_screen.h"
#include "sip/sync/sync_status_center.h"
#include "utils/app_window.h"
#include "utils/debug_logger.h"
#include "utils/hub_http.h"
#include "utils/preferences_store.h"
#include "utils/secure_store.h"
#include "utils/window_settings.h"
#include "variant/app_variant.h"
#include "widgets/elided_label.h"

#include <QAbstractButton>
#include <QFile>
#include <QScreen>
#include <QScrollArea>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Where a widget lies in the window.
QRect inWindow(QWidget *widget)
{
    // Maps the widget's origin into its top-level window, so that rectangles of widgets in
    // different parents can be compared with one another and with window()->rect().
    return QRect(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
}

QString sizeName(QSize size)
{
    return QString::number(size.width()) + "x" + QString::number(size.height());
}

} // namespace

// The phone as the application shows it in its own window, logged out, from the default size
// down to the window's minimum: the first-steps card, the number being typed, every key and a
// call's controls stay in view.
class PhoneWindowTest : public QObject
{
    Q_OBJECT

private:
    // Replaced in each init() and exported as XDG_DATA_HOME, so each test's preferences and logs
    // start in an empty directory.
    std::unique_ptr<QTemporaryDir> _home;
    FakeHub _hub;
    // Points into the engine installed by installFresh() in init(); it is reset before every test.
    ScriptedSipEngine *_engine = nullptr;

    // Null until the root exists, which is why start() polls it with QTRY_VERIFY instead of
    // checking once.
    static SIPHomeScreen *phone()
    {
        MyApp *root = AppStartup::root();
        return root ? root->findChild<SIPHomeScreen *>() : nullptr;
    }

    static QWidget *window() { return AppWindow::window(); }

    // Waits for queued log writes first, so that text logged just now is in the file. A file that
    // cannot be opened gives an empty string, so contains() checks fail and the QTRY loops retry.
    QString logText() const
    {
        DebugLogger::instance().waitForPendingWrites();
        QFile file(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                   + "/logs/tamsel_sip.log");
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // The application started as a user starts it, with nobody logged in.
    void start()
    {
        QCOMPARE(AppStartup::prepare(*static_cast<TamselApplication *>(qApp)), 0);
        QVERIFY(QTest::qWaitForWindowExposed(window()));
        QTRY_VERIFY(phone());
        // Startup counts as done only once the auto-connect step has logged, so no test inspects
        // the phone before that point.
        QTRY_VERIFY(logText().contains("_autoConnect: start"));
    }

    // The window made `height` tall, with its layouts settled.
    static void resizeTo(int height)
    {
        window()->resize(window()->width(), height);
        // The window never shrinks below its minimum. A request 20 px under the minimum therefore
        // settles at the minimum, which is why the expected value is clamped.
        QTRY_COMPARE(window()->height(), std::max(height, window()->minimumHeight()));
        // The short wait plus processEvents() lets deferred layout passes run before any geometry
        // is read.
        QTest::qWait(20);
        QCoreApplication::processEvents();
    }

    static QWidget *keyboard() { return phone()->findChild<QWidget *>("DialerKeyboardFocus"); }

    // The part of the window that the dialer body shows without scrolling.
    static QRect dialerView()
    {
        // The viewport is the part of the scroll area on screen. Content scrolled out of it lies
        // outside this rectangle, even though it is still visible in Qt's sense.
        auto *body = phone()->findChild<QScrollArea *>("DialerBody");
        return inWindow(body->viewport());
    }

    static QAbstractButton *callControl(const QString &label)
    {
        // Matches by accessible name and skips hidden buttons, so only the control shown now is
        // returned. Gives null when none matches, which the call test reports with the label.
        for (QAbstractButton *button : phone()->findChildren<QAbstractButton *>()) {
            if (button->accessibleName() == label && button->isVisible())
                return button;
        }
        return nullptr;
    }

private Q_SLOTS:
    // One hub serves the whole test case. Its URL is handed to the app again in every init().
    void initTestCase() { QVERIFY(_hub.start()); }

    void init()
    {
        // A new in-memory key store per test keeps one test's secrets from reaching the next.
        SecureStore::setInstance(std::make_unique<MemorySecureStore>());
        _home = std::make_unique<QTemporaryDir>();
        qputenv("XDG_DATA_HOME", _home->path().toUtf8());
        HubHttp::setBaseUrl(_hub.baseUrl());
        AppVariant::setCurrent(AppVariant::sip);
        // The card may be dismissed during a run. Resetting that here makes each test start with
        // the card showing.
        SipOnboardingCard::resetDismissedThisRun();
        _engine = &ScriptedSipEngine::installFresh();
    }

    void cleanup()
    {
        AppWindow::reset();
        AuthService::resetForTest();
        // Clears every sync status, such as the failed line the call test leaves, so the status
        // bar starts empty.
        for (const SyncStatus &status : SyncStatusCenter::statuses().value())
            SyncStatusCenter::remove(status.label);
        DebugLogger::instance().waitForPendingWrites();
    }

    // The default is 430 x 780 where the screen has room, shorter where it has not (a 768-px
    // screen less its panel and the title bar), and never below the minimum.
    void theDefaultSizeFitsTheScreen_data()
    {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QSize>("expected");
        // Each shorter row expects the available height less 40. For "1024x600" that gives 560,
        // which is below the minimum, so the expected 660 is the floor.
        QTest::newRow("1920x1080") << QRect(0, 27, 1920, 1053) << QSize(430, 780);
        QTest::newRow("1366x768 top bar") << QRect(0, 27, 1366, 741) << QSize(430, 701);
        QTest::newRow("1366x768 bottom panel") << QRect(0, 0, 1366, 724) << QSize(430, 684);
        QTest::newRow("1024x600") << QRect(0, 0, 1024, 600) << QSize(430, 660);
        // An empty available rectangle keeps the full default of 430 x 780.
        QTest::newRow("no screen") << QRect() << QSize(430, 780);
    }

    void theDefaultSizeFitsTheScreen()
    {
        QFETCH(QRect, available);
        QFETCH(QSize, expected);
        QCOMPARE(WindowSettings::onePaneSizeFor(available), expected);
    }

    void theWindowStartsFittedWithItsMinimum()
    {
        start();
        const QRect available = window()->screen()->availableGeometry();
        QCOMPARE(window()->minimumSize(), WindowSettings::minimumSize);
        QCOMPARE(window()->width(), 430);
        // The starting height plus the frame allowance must fit the available height, so the title
        // bar also stays on screen.
        QVERIFY(window()->height() + WindowSettings::frameAllowance <= available.height());
        QVERIFY(window()->height() >= WindowSettings::minimumSize.height());
    }

    // Logged out and not registered, with a number typed: the card, the number and all twelve
    // keys are in view and usable at the default size and down to the window's minimum.
    void theCardTheNumberAndEveryKeyStayInView_data()
    {
        QTest::addColumn<int>("height");
        QTest::newRow("430x780") << 780;
        QTest::newRow("430x720") << 720;
        QTest::newRow("430x700") << 700;
        QTest::newRow("minimum") << WindowSettings::minimumSize.height();
    }

    void theCardTheNumberAndEveryKeyStayInView()
    {
        QFETCH(int, height);
        start();
        // Width is fixed at 430 before typing, so every row is measured at the default width.
        window()->resize(430, window()->height());
        QTest::keyClicks(keyboard(), "0312345678");
        // The resize comes after typing, so the layout reflows with the number already shown.
        resizeTo(height);

        auto *card = phone()->findChild<SipOnboardingCard *>();
        QVERIFY(card && card->isVisible() && card->visibleChecklist());
        const QRect cardRect = inWindow(card);
        QVERIFY(window()->rect().contains(cardRect));

        const QRect view = dialerView();
        auto *number = phone()->findChild<ElidedLabel *>("NumberText");
        QCOMPARE(number->text(), QStringLiteral("0312345678"));
        const QRect numberRect = inWindow(number);
        // On failure this prints both rectangles, for example a number whose bottom falls below
        // the viewport's.
        QVERIFY2(view.contains(numberRect),
                 qPrintable(QString("number %1,%2 %3x%4 in view %5,%6 "
                                    "%7x%8")
                                    .arg(numberRect.x())
                                    .arg(numberRect.y())
                                    .arg(numberRect.width())
                                    .arg(numberRect.height())
                                    .arg(view.x())
                                    .arg(view.y())
                                    .arg(view.width())
                                    .arg(view.height())));
        QVERIFY(!numberRect.intersects(cardRect));

        const QList<DialKey *> keys = phone()->findChildren<DialKey *>();
        // All twelve keys must exist. Each one is checked against both the viewport and the card.
        QCOMPARE(keys.size(), 12);
        for (DialKey *key : keys) {
            QVERIFY2(view.contains(inWindow(key)), qPrintable(key->digit()));
            QVERIFY2(!inWindow(key).intersects(cardRect), qPrintable(key->digit()));
        }
        // The keys are what the user presses: a click on 9 at this size types 9.
        auto it = std::find_if(keys.begin(), keys.end(),
                               [](DialKey *key) { return key->digit() == "9"; });
        QTest::mouseClick(*it, Qt::LeftButton);
        // The ten typed digits plus the clicked 9 give eleven, "03123456789".
        QCOMPARE(phone()->dialNumber(), QStringLiteral("03123456789"));
        // Being enabled here means the call button accepts a number while nothing is registered.
        QVERIFY(callControl("Call")->isEnabled());
        QVERIFY(window()->rect().contains(inWindow(callControl("Call"))));

        // The data tag names the shot, for example "phone-logged-out-430x700".
        const QString name = "phone-logged-out-" + QString(QTest::currentDataTag());
        QVERIFY(!saveScreenshot(window(), name).isEmpty());
    }

    // A call in progress at every height down to the minimum, with a failed sync line under
    // the phone: hold, hang up, transfer and park are whole and inside the window, clear of the
    // status line; the keys may scroll.
    void theCallControlsStayWholeAtEveryHeight()
    {
        // Preferences must be open before the repository saves, so that the account and active id
        // are stored when start() reads them.
        const PreferencesStore::OpenResult opened = PreferencesStore::open();
        QVERIFY(opened.ok);
        SipAccount office = SipAccount::create({.label = "本社 代表",
                                                .server = "pbx.example.jp",
                                                .sipUri = "sip:201@pbx.example.jp",
                                                .password = "pw",
                                                .displayName = "受付",
                                                .transport = "UDP"});
        runTask(AccountRepository::saveAll({office}));
        runTask(AccountRepository::saveActiveId(office.id()));
        start();
        // The engine must have been asked to register before the scripted REGISTERED event means
        // anything to the phone.
        QTRY_VERIFY(_engine->count("register") >= 1);
        _engine->emitEvent({{"type", "registrationState"}, {"state", "REGISTERED"}});
        QTest::keyClicks(keyboard(), "0312345678");
        QTest::keyClick(keyboard(), Qt::Key_Return);
        QTRY_COMPARE(_engine->count("call"), 1);
        // CONFIRMED brings up the in-call controls checked below.
        _engine->emitEvent({{"type", "callState"}, {"state", "CONFIRMED"}, {"reason", "OK"}});
        SyncStatusCenter::begin("組織配信SIPアカウント");
        // Ending the sync with false leaves a failed line, so the status bar has height for the
        // controls to stay clear of.
        SyncStatusCenter::end("組織配信SIPアカウント", false);

        // Steps down by 20 from 780, for example 780, 760, 740 and so on. The last request is up
        // to 20 below the minimum and settles at the minimum.
        for (int height = 780; height >= WindowSettings::minimumSize.height() - 20; height -= 20) {
            resizeTo(height);
            const QRect bar = inWindow(AppStartup::root()->findChild<QWidget *>("SyncStatusBar"));
            QVERIFY(bar.height() > 0);
            for (const QString &label : {"Hold", "Hang up", "Transfer", "Park"}) {
                QAbstractButton *button = callControl(label);
                QVERIFY2(button, qPrintable(label));
                const QRect rect = inWindow(button);
                const QString where = label + " at " + QString::number(window()->height());
                QVERIFY2(window()->rect().contains(rect), qPrintable(where));
                QVERIFY2(!rect.intersects(bar), qPrintable(where));
                // The controls must lie outside the dialer viewport, so that scrolling the keys
                // never covers them.
                QVERIFY2(!rect.intersects(dialerView()), qPrintable(where));
            }
        }
        // Because the last request undershot the minimum, the loop has to end at exactly the
        // minimum height.
        QCOMPARE(window()->height(), WindowSettings::minimumSize.height());
        QVERIFY(!saveScreenshot(window(), "phone-in-call-minimum").isEmpty());
        resizeTo(700);
        QVERIFY(!saveScreenshot(window(), "phone-in-call-430x700").isEmpty());
    }

    // Logged out, the prefix refresh asks nothing: no "発信プレフィックス" line ever shows,
    // neither running nor failed.
    void aLoggedOutStartShowsNoPrefixActivity()
    {
        QStringList seen;
        QObject context;
        // The context object ends the connection when the test returns. Every change is recorded,
        // so a line that appeared and went away is still caught.
        connect(&SyncStatusCenter::statuses(), &SyncStatusCenter::changed, &context, [&] {
            for (const SyncStatus &status : SyncStatusCenter::statuses().value())
                seen.append(status.label);
        });
        start();
        // This log line shows that the refresh ran and took the unauthenticated branch.
        QTRY_VERIFY(logText().contains("[caller-id-prefix] refresh → unauthenticated"));
        // The extra wait gives any late status change time to arrive before the absence is
        // asserted.
        QTest::qWait(100);
        QVERIFY2(!seen.contains("発信プレフィックス"), qPrintable(seen.join(", ")));
        QVERIFY(_hub.requestsTo("GET", CallerIdPrefixApi::path).isEmpty());
        // With no status present the bar takes no height at all.
        QCOMPARE(AppStartup::root()->findChild<QWidget *>("SyncStatusBar")->height(), 0);
    }
};

TAMSEL_TEST(PhoneWindowTest)
#include "phone_window_test.moc"

/*
 * Drives the in-app message banner inside a full MyApp window that init creates and cleanup
 * destroys, so no banner or page lasts beyond one test. Each test shows messages with
 * showAppMessage, reads the banner back through currentAppMessage and appMessageText, and holds it
 * in a QPointer. The QPointer turning null is how a test sees the banner destroyed. The tests
 * cover replacement, hiding after the duration, withdrawal of kept messages, the action button,
 * tapping, placement below an app bar, and logging when there is no window to show on.
 */
#include "support/app_message_probe.h"
#include "support/log_capture.h"
#include "support/test_registry.h"

#include "app/my_app.h"
#include "support/screenshot.h"
#include "widgets/app_bar.h"
#include "widgets/app_message.h"
#include "widgets/navigator.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using namespace std::chrono_literals;

class AppMessageTest : public QObject
{
    Q_OBJECT

private:
    // Owns the window for one test; the last test resets it before sending its message.
    std::unique_ptr<MyApp> _app;

private Q_SLOTS:
    void init()
    {
        _app = std::make_unique<MyApp>();
        _app->resize(430, 780);
        _app->show();
    }

    void cleanup() { _app.reset(); }

    // The 150 ms first message would time out during the 400 ms wait, so the test passes only if
    // that old timer cannot take away the 5000 ms second banner.
    void aNewMessageReplacesTheShownOneAtOnce()
    {
        showAppMessage(_app.get(), "first", {.duration = 150ms});
        QPointer<QWidget> first = currentAppMessage();
        showAppMessage(_app.get(), "second", {.duration = 5000ms});
        QPointer<QWidget> second = currentAppMessage();
        QVERIFY(first != second);
        // The replaced banner may be destroyed already or only hidden; either passes.
        QVERIFY(!first || !first->isVisible());
        QTest::qWait(400); // the first one's timer would have fired by now
        QVERIFY(second);
        QVERIFY(second->isVisible());
        QCOMPARE(appMessageText(second), QStringLiteral("second"));
    }

    void itHidesByItselfAfterItsDuration()
    {
        showAppMessage(_app.get(), "short", {.duration = 100ms});
        QPointer<QWidget> banner = currentAppMessage();
        QVERIFY(banner);
        // The 100 ms banner gets up to 2000 ms to be destroyed, leaving room for a slower hide.
        QTRY_VERIFY_WITH_TIMEOUT(banner.isNull(), 2000);
    }

    // A message withdrawn leaves the banner to the others it shows; the last one withdrawn
    // takes the banner away long before its time; a message it does not show changes nothing.
    void aWithdrawnMessageLeavesTheBanner()
    {
        // keep with a 60 s duration holds the first message, so the second joins it instead of
        // replacing it; the joined text has the messages in order, one per line.
        AppMessageOptions kept;
        kept.keep = true;
        kept.duration = 60s;
        showAppMessage(_app.get(), "first", kept);
        showAppMessage(_app.get(), "second");
        QPointer<QWidget> banner = currentAppMessage();
        QCOMPARE(appMessageText(banner), QStringLiteral("first\nsecond"));
        // Withdrawing a text the banner does not show leaves it as it was.
        withdrawAppMessage("elsewhere");
        QCOMPARE(appMessageText(banner), QStringLiteral("first\nsecond"));
        withdrawAppMessage("first");
        QCOMPARE(appMessageText(banner), QStringLiteral("second"));
        withdrawAppMessage("second");
        // The 60 s duration is far off, so the banner vanishing here can only come from the last
        // withdrawal.
        QTRY_VERIFY(banner.isNull());
    }

    void actionRunsItsCallbackThenHides()
    {
        int runs = 0;
        // The callback counts its runs through the reference capture of the local counter.
        showAppMessage(_app.get(), "with action",
                       {.actionLabel = "再試行", .onAction = [&] { ++runs; }});
        QPointer<QWidget> banner = currentAppMessage();
        auto *button = banner->findChild<QPushButton *>("AppMessageAction");
        QVERIFY(button);
        QCOMPARE(button->text(), QStringLiteral("再試行"));
        // One click must run the callback exactly once and then hide the banner.
        button->click();
        QCOMPARE(runs, 1);
        QTRY_VERIFY_WITH_TIMEOUT(banner.isNull(), 2000);
    }

    void actionWithoutCallbackOnlyHides()
    {
        // An action label with no onAction still gives the banner an AppMessageAction button.
        showAppMessage(_app.get(), "no callback", {.actionLabel = "OK"});
        QPointer<QWidget> banner = currentAppMessage();
        banner->findChild<QPushButton *>("AppMessageAction")->click();
        QTRY_VERIFY_WITH_TIMEOUT(banner.isNull(), 2000);
    }

    void tappingTheBannerHidesIt()
    {
        showAppMessage(_app.get(), "tap me");
        QPointer<QWidget> banner = currentAppMessage();
        // With no position given, QTest clicks the widget's centre, inside the banner.
        QTest::mouseClick(banner, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(banner.isNull(), 2000);
    }

    // Over a page with an app bar, the banner lies below the bar: the back arrow stays in
    // sight and a click on it goes back while the banner shows.
    void theBannerLeavesTheAppBarFree()
    {
        ThemeFixture theme;
        auto *page = new QWidget;
        auto *layout = new QVBoxLayout(page);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *bar = new AppBar(QStringLiteral("SIP アカウント"), page, page);
        layout->addWidget(bar);
        layout->addWidget(new QLabel(QStringLiteral("アカウント一覧")), 1);
        // The push result is not awaited; the test only needs the page on top.
        auto pushed = navigatorKey()->push(page);
        Q_UNUSED(pushed);
        auto *back = bar->findChild<QToolButton *>("AppBarBack");
        // The check waits until the page is laid out and its back arrow is visible, because the
        // geometry below depends on it.
        QTRY_VERIFY(back && back->isVisible());

        showAppMessage(_app.get(),
                       QStringLiteral("同期に失敗しました。ネットワークを確認してください。"));
        QPointer<QWidget> banner = currentAppMessage();
        QVERIFY(banner);
        // Both edges are mapped into window coordinates so they compare directly: if the bar ended
        // at y 56, the banner's top must be at 56 or lower.
        const int barBottom = bar->mapTo(_app.get(), QPoint(0, bar->height())).y();
        QTRY_VERIFY(banner->mapTo(_app.get(), QPoint(0, 0)).y() >= barBottom);
        QTest::qWait(300); // the slide-in is over
        // This check repeats the first one after the animation, because a banner that passed the
        // first check while still moving could come to rest over the bar.
        QVERIFY(banner->mapTo(_app.get(), QPoint(0, 0)).y() >= barBottom);
        QVERIFY(!saveScreenshot(_app.get(), "app_message_below_app_bar").isEmpty());

        const QPoint arrow = back->mapTo(_app.get(), back->rect().center());
        // childAt at the arrow's centre must return the arrow itself, so no other widget, the
        // banner included, lies over it.
        QCOMPARE(_app->childAt(arrow), back);
        QTest::mouseClick(back, Qt::LeftButton);
        QTRY_VERIFY(navigatorKey()->topPage() != page);
        // Going back leaves the banner in place and visible.
        QVERIFY(banner && banner->isVisible());
    }

    void withoutARootTheMessageIsLogged()
    {
        // The window is destroyed first, so the null root leaves nothing to show on and the call
        // must log instead, with the message text at the end of the line.
        _app.reset();
        LogCapture log;
        showAppMessage(nullptr, "nowhere to show");
        QVERIFY(log.contains(
                "通知メッセージを表示できませんでした（Overlay が無い）: nowhere to show"));
    }
};

TAMSEL_TEST(AppMessageTest)
#include "app_message_test.moc"

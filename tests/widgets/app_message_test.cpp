#include "support/app_message_probe.h"
#include "support/log_capture.h"
#include "support/test_registry.h"

#include "app/my_app.h"
#include "widgets/app_message.h"

#include <QPointer>
#include <QPushButton>
#include <QTest>

using namespace std::chrono_literals;

class AppMessageTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<MyApp> _app;

private Q_SLOTS:
    void init()
    {
        _app = std::make_unique<MyApp>();
        _app->resize(430, 780);
        _app->show();
    }

    void cleanup() { _app.reset(); }

    void aNewMessageReplacesTheShownOneAtOnce()
    {
        showAppMessage(_app.get(), "first", {.duration = 150ms});
        QPointer<QWidget> first = currentAppMessage();
        showAppMessage(_app.get(), "second", {.duration = 5000ms});
        QPointer<QWidget> second = currentAppMessage();
        QVERIFY(first != second);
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
        QTRY_VERIFY_WITH_TIMEOUT(banner.isNull(), 2000);
    }

    void actionRunsItsCallbackThenHides()
    {
        int runs = 0;
        showAppMessage(_app.get(), "with action",
                       {.actionLabel = "再試行", .onAction = [&] { ++runs; }});
        QPointer<QWidget> banner = currentAppMessage();
        auto *button = banner->findChild<QPushButton *>("AppMessageAction");
        QVERIFY(button);
        QCOMPARE(button->text(), QStringLiteral("再試行"));
        button->click();
        QCOMPARE(runs, 1);
        QTRY_VERIFY_WITH_TIMEOUT(banner.isNull(), 2000);
    }

    void actionWithoutCallbackOnlyHides()
    {
        showAppMessage(_app.get(), "no callback", {.actionLabel = "OK"});
        QPointer<QWidget> banner = currentAppMessage();
        banner->findChild<QPushButton *>("AppMessageAction")->click();
        QTRY_VERIFY_WITH_TIMEOUT(banner.isNull(), 2000);
    }

    void tappingTheBannerHidesIt()
    {
        showAppMessage(_app.get(), "tap me");
        QPointer<QWidget> banner = currentAppMessage();
        QTest::mouseClick(banner, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(banner.isNull(), 2000);
    }

    void withoutARootTheMessageIsLogged()
    {
        _app.reset();
        LogCapture log;
        showAppMessage(nullptr, "nowhere to show");
        QVERIFY(log.contains(
                "通知メッセージを表示できませんでした（Overlay が無い）: nowhere to show"));
    }
};

TAMSEL_TEST(AppMessageTest)
#include "app_message_test.moc"

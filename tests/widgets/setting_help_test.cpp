/*
 * Tests the help buttons that open hub guide pages: guide URLs are built from a base URL, clicks
 * are checked through a browser stub that records each opened URL, and the focused look is checked
 * by comparing grabbed images. A link the opener refuses is checked to leave only a log line.
 * initTestCase has to run first, because every expected URL assumes the base set there.
 */
#include "support/browser_stub.h"
#include "support/log_capture.h"
#include "support/screenshot.h"
#include "support/test_registry.h"

#include "utils/hub_http.h"
#include "widgets/app_message.h"
#include "widgets/setting_help.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QTest>

#include <memory>

class SettingHelpTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Every expected URL in the data rows starts with this base, so changing it means changing
    // each row.
    void initTestCase() { HubHttp::setBaseUrl(QStringLiteral("https://hub.example")); }

    void guidePagesLieUnderTheHub_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("url");
        QTest::newRow("usage") << GuidePath::usage << "https://hub.example/guide/usage";
        QTest::newRow("chat usage")
                << GuidePath::chatUsage << "https://hub.example/guide/chat-usage";
        // A path may carry a fragment, and guideUrl keeps it after the base, as in this row and
        // the personal sync row.
        QTest::newRow("rooms") << GuidePath::chatRooms
                               << "https://hub.example/guide/chat-usage#rooms";
        QTest::newRow("microphone")
                << GuidePath::microphone << "https://hub.example/guide/microphone";
        QTest::newRow("personal sync")
                << GuidePath::sipSyncPersonal << "https://hub.example/guide/sip-sync#personal";
        QTest::newRow("AI agent") << GuidePath::chatAiAgent
                                  << "https://hub.example/guide/chat-ai-agent";
    }

    void guidePagesLieUnderTheHub()
    {
        QFETCH(QString, path);
        QTEST(guideUrl(path), "url");
    }

    void buttonsOpenTheirGuidePage()
    {
        BrowserStub browser;
        GuideHelpButton button(guideUrl(GuidePath::usage));
        QCOMPARE(button.toolTip(), QStringLiteral("使い方ガイドを開く"));
        button.click();
        SettingHelpIcon icon(QStringLiteral("説明"), guideUrl(GuidePath::sipSyncPersonal), 16);
        QCOMPARE(icon.toolTip(), QStringLiteral("説明"));
        QCOMPARE(icon.iconSize(), QSize(16, 16));
        icon.click();
        // Both clicks open one page each and the stub records them in order: the guide button at
        // index 0, the help icon at index 1, whose fragment comes from GuidePath::sipSyncPersonal.
        QCOMPARE(browser.opened.size(), 2);
        QCOMPARE(browser.opened.at(0), QUrl("https://hub.example/guide/usage"));
        QCOMPARE(browser.opened.at(1).fragment(), QStringLiteral("personal"));
    }

    // A help button with the keyboard focus is tinted as the app's other focus marks are; the
    // style's focus frame (drawn in the navy highlight) does not show.
    void theFocusShowsAsTheTint_data()
    {
        QTest::addColumn<bool>("guide");
        QTest::newRow("guide button") << true;
        QTest::newRow("setting help icon") << false;
    }

    void theFocusShowsAsTheTint()
    {
        QFETCH(bool, guide);
        ThemeFixture theme;
        QWidget window;
        auto *row = new QHBoxLayout(&window);
        QToolButton *button = nullptr;
        if (guide)
            button = new GuideHelpButton(guideUrl(GuidePath::usage));
        else
            button = new SettingHelpIcon(QStringLiteral("説明"), guideUrl(GuidePath::usage), 16);
        row->addWidget(button);
        // The window's first focus goes to the field, so that the button is seen without it.
        auto *field = new QLineEdit;
        // Index 0 puts the field before the button, so the field is first in the row.
        row->insertWidget(0, field);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
        // The plain image is taken while the field holds the focus, so any difference from the
        // focused image comes only from the button gaining focus.
        const QImage plain = button->grab().toImage();
        button->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(button->hasFocus());
        const QImage focused = button->grab().toImage();
        QVERIFY(!saveScreenshot(button,
                                guide ? QStringLiteral("guide_button_focused")
                                      : QStringLiteral("setting_help_icon_focused"))
                         .isEmpty());

        // The tint shows; no pixel is of the navy frame.
        QVERIFY(focused != plain);
        for (int y = 0; y < focused.height(); ++y) {
            for (int x = 0; x < focused.width(); ++x) {
                // A pixel counts as the navy frame when its blue exceeds its red by 40 or more;
                // for example (20, 30, 120) gives 100 and fails, while (200, 200, 220) gives 20
                // and passes.
                const QColor c = focused.pixelColor(x, y);
                QVERIFY2(c.blue() - c.red() < 40,
                         qPrintable(QStringLiteral("a frame at %1,%2").arg(x).arg(y)));
            }
        }
    }

    void aRefusedLinkIsOnlyLogged()
    {
        LogCapture log;
        BrowserStub browser;
        // The ftp scheme makes openExternalUrl return false, which the expected log line quotes
        // with the URL.
        SettingHelpIcon icon(QStringLiteral("説明"), QStringLiteral("ftp://hub.example/guide"));
        icon.click();
        QVERIFY(browser.opened.isEmpty());
        QVERIFY(log.contains(
                "openGuideUrl: openExternalUrl returned false (ftp://hub.example/guide)"));
        // The refusal raises no app message, so the user sees nothing.
        QVERIFY(!currentAppMessage());
    }
};

TAMSEL_TEST(SettingHelpTest)
#include "setting_help_test.moc"

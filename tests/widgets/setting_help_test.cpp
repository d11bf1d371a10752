#include "support/browser_stub.h"
#include "support/log_capture.h"
#include "support/test_registry.h"

#include "utils/hub_http.h"
#include "widgets/app_message.h"
#include "widgets/setting_help.h"

#include <QTest>

class SettingHelpTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { HubHttp::setBaseUrl(QStringLiteral("https://hub.example")); }

    void guidePagesLieUnderTheHub_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("url");
        QTest::newRow("usage") << GuidePath::usage << "https://hub.example/guide/usage";
        QTest::newRow("chat usage")
                << GuidePath::chatUsage << "https://hub.example/guide/chat-usage";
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
        QCOMPARE(browser.opened.size(), 2);
        QCOMPARE(browser.opened.at(0), QUrl("https://hub.example/guide/usage"));
        QCOMPARE(browser.opened.at(1).fragment(), QStringLiteral("personal"));
    }

    void aRefusedLinkIsOnlyLogged()
    {
        LogCapture log;
        BrowserStub browser;
        SettingHelpIcon icon(QStringLiteral("説明"), QStringLiteral("ftp://hub.example/guide"));
        icon.click();
        QVERIFY(browser.opened.isEmpty());
        QVERIFY(log.contains(
                "openGuideUrl: openExternalUrl returned false (ftp://hub.example/guide)"));
        QVERIFY(!currentAppMessage());
    }
};

TAMSEL_TEST(SettingHelpTest)
#include "setting_help_test.moc"

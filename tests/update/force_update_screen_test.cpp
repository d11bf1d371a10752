/*
 * Tests the forced-update screen shown inside an overlay host. It checks the screen's texts and
 * that the update button appears only when the status has a URL. It also checks that no navigator
 * or modal call removes the screen, and that the button opens a web link through the browser stub
 * while refusing javascript: and file: links. Each test gets a fresh 430×780 host with a plain
 * root page and the sip variant, and cleanup pops the navigator before the host is destroyed.
 */
#include "support/browser_stub.h"
#include "support/log_capture.h"
#include "support/test_registry.h"

#include "update/force_update_screen.h"
#include "variant/app_variant.h"
#include "variant/brand.h"
#include "widgets/navigator.h"
#include "widgets/overlay_host.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

namespace {
// A "-" cell means absent; an empty cell stays an empty string, which also counts as no link.
std::optional<QString> text(const QString &value)
{
    if (value == QLatin1String("-"))
        return std::nullopt;
    return value;
}

// Every screen here gets a forceRequired status with current 1.0.0; the tests vary only latest and
// the two URLs.
AppVersionStatus forced(const std::optional<QString> &latest,
                        const std::optional<QString> &storeUrl,
                        const std::optional<QString> &downloadUrl = std::nullopt)
{
    return AppVersionStatus(AppUpdateLevel::forceRequired, QStringLiteral("1.0.0"), latest,
                            storeUrl, downloadUrl);
}
} // namespace

class ForceUpdateScreenTest : public QObject
{
    Q_OBJECT

private:
    BrowserStub _browser;
    std::unique_ptr<OverlayHost> _host;

    // True when what the user sees at the window's centre belongs to the screen.
    bool coversTheWindow(ForceUpdateScreen *screen) const
    {
        // Requires both that the screen fills the host exactly and that the widget hit at the
        // centre is the screen or one of its children, so a page drawn over it fails the check.
        const QPoint centre = _host->rect().center();
        QWidget *hit = _host->childAt(centre);
        return screen->geometry() == _host->rect() && hit
                && (hit == screen || screen->isAncestorOf(hit));
    }

private Q_SLOTS:
    void init()
    {
        // Clears the links earlier tests opened, since the stub is a member kept across tests.
        _browser.opened.clear();
        AppVariant::setCurrent(AppVariant::sip);
        Brand::setCurrent(Brand::tamsel);
        _host = std::make_unique<OverlayHost>();
        // A root page gives the navigator a first page to pop back to.
        _host->navigator()->setRoot(new QWidget);
        _host->resize(430, 780);
        // Shown so that isVisible and childAt reflect real geometry.
        _host->show();
    }

    void cleanup()
    {
        _host->navigator()->popUntilFirst();
        _host.reset();
    }

    // A latest line appears only for a given, non-empty latest version, and the button needs a
    // store or download URL. The second row also shows that an empty store URL falls back to the
    // download URL.
    void showsTheNoticeAndTheButtonOnlyWithALink_data()
    {
        QTest::addColumn<QString>("latest");
        QTest::addColumn<QString>("storeUrl");
        QTest::addColumn<QString>("downloadUrl");
        QTest::addColumn<QString>("latestLine");
        QTest::addColumn<bool>("button");
        QTest::newRow("store link") << "2.0.0"
                                    << "https://store.example/t"
                                    << "-"
                                    << "最新バージョン: 2.0.0" << true;
        QTest::newRow("download link only") << "-"
                                            << ""
                                            << "https://dl.example/t"
                                            << "" << true;
        QTest::newRow("no link") << ""
                                 << ""
                                 << ""
                                 << "" << false;
    }

    void showsTheNoticeAndTheButtonOnlyWithALink()
    {
        QFETCH(QString, latest);
        QFETCH(QString, storeUrl);
        QFETCH(QString, downloadUrl);
        QFETCH(QString, latestLine);
        QFETCH(bool, button);
        ForceUpdateScreen screen(forced(text(latest), text(storeUrl), text(downloadUrl)));
        QCOMPARE(screen.findChild<QLabel *>("ForceUpdateTitle")->text(),
                 QStringLiteral("アップデートが必要です"));
        QCOMPARE(screen.findChild<QLabel *>("ForceUpdateMessage")->text(),
                 QStringLiteral("Tamsel SIP "
                                "を最新バージョンに更新してください。お使いのバージョンではご利用い"
                                "ただけません。"));
        auto *latestLabel = screen.findChild<QLabel *>("ForceUpdateLatest");
        // A missing label reads as empty, so rows without a latest line compare against "".
        QCOMPARE(latestLabel ? latestLabel->text() : QString(), latestLine);
        auto *update = screen.findChild<QPushButton *>("ForceUpdateButton");
        QCOMPARE(update != nullptr, button);
        if (update)
            QCOMPARE(update->text(), QStringLiteral("更新する"));
    }

    void nothingClosesIt()
    {
        // present places the screen over the host, and the QPointer turns null if anything deletes
        // the screen.
        QPointer<ForceUpdateScreen> screen = ForceUpdateScreen::present(
                _host.get(), forced(QStringLiteral("2.0"), std::nullopt));
        QVERIFY(screen);
        QVERIFY(coversTheWindow(screen));

        // Each usual way of closing a page or modal is tried in turn.
        QTest::keyClick(screen, Qt::Key_Escape);
        QTest::keyClick(screen, Qt::Key_Back);
        Navigator *navigator = _host->navigator();
        navigator->pop();
        navigator->popUntilFirst();
        Navigator::popPage(screen);
        OverlayHost::closeModal(screen);
        // Flushes posted events, deferred deletes included, so a deleteLater from any of the calls
        // above would already have taken effect.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        QVERIFY(screen);
        QVERIFY(screen->isVisible());
        QVERIFY(coversTheWindow(screen));

        // A page pushed afterwards opens below it, and the pages take no input meanwhile.
        auto *later = new QWidget;
        auto pushed = navigator->push(later);
        // The new page goes beneath: the screen still covers the window, and the page is disabled.
        QVERIFY(coversTheWindow(screen));
        QVERIFY(!later->isEnabled());
    }

    // Only the https row should reach the browser; javascript: and file: links are refused and
    // logged with the URL.
    void theLinkOpensOnlyThroughTheWebLauncher_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("opens");
        QTest::newRow("https") << "https://store.example/tamsel" << true;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("file") << "file:///etc/passwd" << false;
    }

    void theLinkOpensOnlyThroughTheWebLauncher()
    {
        QFETCH(QString, url);
        QFETCH(bool, opens);
        LogCapture log;
        QPointer<ForceUpdateScreen> screen =
                ForceUpdateScreen::present(_host.get(), forced(std::nullopt, url));
        // Clicked directly, since every row passes a store URL and so the button exists.
        screen->findChild<QPushButton *>("ForceUpdateButton")->click();

        QCOMPARE(_browser.opened.size(), opens ? 1 : 0);
        if (opens)
            QCOMPARE(_browser.opened.first(), QUrl(url));
        else
            QVERIFY(log.contains(QStringLiteral("ForceUpdateScreen: 更新 URL を開けなかった url=")
                                 + url));
        // Whether the link opened or not, the screen stays.
        QVERIFY(screen && screen->isVisible());
    }
};

TAMSEL_TEST(ForceUpdateScreenTest)
#include "force_update_screen_test.moc"

/*
 * Drives the room-call banner of a freshly shown app root through RoomCallUiState's static
 * snapshot and its onHangUp hook, checking the title and status lines, where the banner floats
 * over the navigator, the end button and the tap that pops back to the first page. init builds a
 * new AppRootFixture for every test, and cleanup clears the snapshot and the hook before dropping
 * the root, so no banner or hook carries over from one test to the next.
 */
#include "support/app_root_fixture.h"
#include "support/screenshot.h"
#include "support/test_registry.h"

#include "theme/app_theme.h"

#include "app/my_app.h"
#include "sip/room_call_ui_state.h"
#include "sip/screens/room_call_banner.h"
#include "widgets/elided_label.h"
#include "widgets/navigator.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <memory>

// The room-call banner: its two lines, where it floats, its end button and its tap.
class RoomCallBannerTest : public QObject
{
    Q_OBJECT

private:
    // Owns the shown root; _app only borrows the app it holds and is nulled when the root goes.
    std::unique_ptr<AppRootFixture> _root;
    MyApp *_app = nullptr;

    // Looked up through the app on every call, so it always follows the current root.
    RoomCallBanner *banner() const { return _app->roomCallBannerLayer(); }

    QString line(const QString &name) const
    {
        auto *label = banner()->findChild<ElidedLabel *>(name);
        return label ? label->fullText() : QStringLiteral("<none>");
    }

private Q_SLOTS:
    // The theme is applied once to the whole application, before any root is built.
    void initTestCase() { applyAppTheme(*qApp); }

    void init()
    {
        _root = std::make_unique<AppRootFixture>();
        QVERIFY(_root->show());
        _app = _root->app.get();
    }

    void cleanup()
    {
        // The snapshot and hook are static, so they would outlive the root and leak into the next
        // test.
        RoomCallUiState::clear();
        RoomCallUiState::onHangUp = nullptr;
        _root.reset();
        _app = nullptr;
    }

    void linesOfTheSnapshot_data()
    {
        QTest::addColumn<QString>("room");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("status");
        // While placing, the status ignores the seconds. Connected, it is minutes and seconds that
        // never roll into hours: 3725 s is 62 min 5 s, so "62:05", and 6000 s gives "100:00". An
        // empty room name falls back to ルーム通話.
        QTest::newRow("placing") << "営業部" << false << 0 << "ルーム通話中 ・ 営業部"
                                 << "発信中…";
        QTest::newRow("placing whatever the seconds")
                << "営業部" << false << 75 << "ルーム通話中 ・ 営業部"
                << "発信中…";
        QTest::newRow("no room name") << "" << true << 0 << "ルーム通話中 ・ ルーム通話"
                                      << "00:00";
        QTest::newRow("59 s") << "R" << true << 59 << "ルーム通話中 ・ R"
                              << "00:59";
        QTest::newRow("60 s") << "R" << true << 60 << "ルーム通話中 ・ R"
                              << "01:00";
        QTest::newRow("hours stay minutes") << "R" << true << 3725 << "ルーム通話中 ・ R"
                                            << "62:05";
        QTest::newRow("three-digit minutes") << "R" << true << 6000 << "ルーム通話中 ・ R"
                                             << "100:00";
    }

    void linesOfTheSnapshot()
    {
        QFETCH(QString, room);
        QFETCH(bool, connected);
        QFETCH(int, seconds);
        QFETCH(QString, title);
        QFETCH(QString, status);
        RoomCallUiState::update(room, connected, seconds);
        QCOMPARE(line("roomCallTitle"), title);
        QCOMPARE(line("roomCallStatus"), status);
    }

    void itFloatsAtTheTopOnlyWhileARoomCallExists()
    {
        QVERIFY(!banner()->isVisible());
        RoomCallUiState::update("営業部", false, 0);
        QVERIFY(banner()->isVisible());
        // Within 20 px of the top and centred on the app's own rect.
        const QRect area = banner()->geometry();
        QVERIFY(area.top() < 20);
        QCOMPARE(area.center().x(), _app->rect().center().x());
        // It floats over the page, which keeps its place.
        QCOMPARE(_app->navigator()->geometry(), _app->rect());
        _app->resize(1040, 720);
        // Retried because the banner may be re-centred only after the resize event has been
        // processed.
        QTRY_COMPARE(banner()->geometry().center().x(), _app->rect().center().x());
        QVERIFY(banner()->width() < 1040 / 2);
        RoomCallUiState::clear();
        QVERIFY(!banner()->isVisible());
    }

    void endHangsUpOnceAndNothingWithoutAnAction()
    {
        RoomCallUiState::update("営業部", true, 12);
        auto *end = banner()->findChild<QPushButton *>("roomCallEnd");
        QCOMPARE(end->text(), QStringLiteral("終了"));
        // With no hook set, the click leaves the banner up and the status unchanged.
        QTest::mouseClick(end, Qt::LeftButton); // no action yet: nothing happens
        QVERIFY(banner()->isVisible());
        QCOMPARE(line("roomCallStatus"), QStringLiteral("00:12"));

        int hangUps = 0;
        // The phone screen's hang-up clears the hook and the snapshot before the engine call.
        RoomCallUiState::onHangUp = [&hangUps] {
            ++hangUps;
            RoomCallUiState::onHangUp = nullptr;
            RoomCallUiState::clear();
        };
        QTest::mouseClick(end, Qt::LeftButton);
        QCOMPARE(hangUps, 1);
        QVERIFY(!banner()->isVisible());
    }

    void aTapReturnsToTheFirstPage()
    {
        auto first = _app->navigator()->push(new QLabel("会話"));
        auto second = _app->navigator()->push(new QLabel("ルーム設定"));
        // Three pages: the first one plus the two pushed here.
        QCOMPARE(_app->navigator()->depth(), 3);
        RoomCallUiState::update("営業部", true, 5);
        // The tap lands on the banner's body at x 30, halfway down.
        QTest::mouseClick(banner(), Qt::LeftButton, {}, QPoint(30, banner()->height() / 2));
        QCOMPARE(_app->navigator()->depth(), 1);
        // Popping pages does not end the room call, so the banner stays.
        QVERIFY(banner()->isVisible());
    }

    void screenshot()
    {
        // A long room name with 3725 s connected (62:05) for the full-window picture.
        RoomCallUiState::update("株式会社アクメ商事 東京本社 営業部 第一グループの定例ミーティング",
                                true, 3725);
        QVERIFY(!saveScreenshot(_app, "room-call-banner").isEmpty());
        RoomCallUiState::update("営業部", false, 0);
        QVERIFY(!saveScreenshot(banner(), "room-call-banner-placing").isEmpty());
    }
};

TAMSEL_TEST(RoomCallBannerTest)
#include "room_call_banner_test.moc"

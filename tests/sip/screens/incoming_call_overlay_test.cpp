/*
 * Drives the incoming-call overlay inside a freshly built app root: each test rings a call through
 * IncomingCallUiState::show, then probes the overlay by hit-testing points, clicking or tabbing to
 * its buttons, and reading its labels. Actions hands out coroutine callbacks that only count how
 * often they ran, so a test can tell which button reached which call. The call state, the
 * room-call state and the onboarding card's dismissal live outside the fixture, so cleanup clears
 * them and then drops the fixture before the next test builds a new one.
 */
#include "support/app_message_probe.h"
#include "support/app_root_fixture.h"
#include "support/screenshot.h"
#include "support/test_registry.h"

#include "theme/app_theme.h"

#include "app/my_app.h"
#include "onboarding/sip_onboarding_card.h"
#include "sip/incoming_call_ui_state.h"
#include "sip/room_call_ui_state.h"
#include "sip/screens/incoming_call_overlay.h"
#include "sip/screens/incoming_call_screen.h"
#include "widgets/app_message.h"
#include "widgets/elided_label.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QRegularExpression>
#include <QTest>

#include <memory>

namespace {

// Marks, embeddings, overrides and isolates of the Unicode bidirectional algorithm.
const QRegularExpression bidiControl(QStringLiteral("[\\x{061C}\\x{200E}\\x{200F}"
                                                    "\\x{202A}-\\x{202E}\\x{2066}-\\x{2069}]"));

// The actions a ringing call offers, counting how often each ran.
struct Actions
{
    // Each counter is raised by the coroutine its method hands out, so a test can assert that a
    // button ran exactly one action.
    int answered = 0;
    int declined = 0;

    IncomingCallUiState::Action answer()
    {
        // The lambda captures this, so the Actions object must outlive every ring that uses it;
        // each test keeps its Actions as a local for the whole test.
        return [this]() -> QCoro::Task<> {
            ++answered;
            co_return;
        };
    }
    IncomingCallUiState::Action decline()
    {
        return [this]() -> QCoro::Task<> {
            ++declined;
            co_return;
        };
    }
};

} // namespace

// The incoming-call overlay in the application root: what it shows of the caller, which layer
// it lies in, and its two buttons driven by mouse and keyboard.
class IncomingCallOverlayTest : public QObject
{
    Q_OBJECT

private:
    // Owns the app under test, while _app only points into it; cleanup resets both, in that order.
    std::unique_ptr<AppRootFixture> _root;
    MyApp *_app = nullptr;

    IncomingCallScreen *screen() const { return _app->incomingCallLayer()->screen(); }

    // childAt returns null where no child widget covers the point, so the app itself is returned
    // there and isAncestorOf always gets a widget.
    QWidget *hitAt(QPoint point) const
    {
        QWidget *hit = _app->childAt(point);
        return hit ? hit : _app;
    }

    QString shown(const QString &name) const
    {
        auto *label = screen() ? screen()->findChild<QLabel *>(name) : nullptr;
        if (auto *elided = qobject_cast<ElidedLabel *>(label))
            return elided->fullText();
        return label ? label->text() : QStringLiteral("<none>");
    }

    // Besides ringing, this checks that the layer and its screen are visible and that the screen
    // spans the whole app rect.
    void ring(const QString &from, Actions &actions)
    {
        IncomingCallUiState::show(from, actions.answer(), actions.decline());
        QVERIFY(_app->incomingCallLayer()->isVisible());
        QVERIFY(screen() && screen()->isVisible());
        QCOMPARE(screen()->geometry(), _app->rect());
    }

private Q_SLOTS:
    void initTestCase() { applyAppTheme(*qApp); }

    void init()
    {
        _root = std::make_unique<AppRootFixture>();
        QVERIFY(_root->show());
        _app = _root->app.get();
    }

    void cleanup()
    {
        IncomingCallUiState::clear();
        RoomCallUiState::clear();
        SipOnboardingCard::resetDismissedThisRun();
        _root.reset();
        _app = nullptr;
    }

    void hiddenUntilACallRings()
    {
        QVERIFY(!_app->incomingCallLayer()->isVisible());
        // Showing the layer by hand while no call rings must leave it hidden.
        _app->incomingCallLayer()->show(); // nothing rings: it stays hidden
        QVERIFY(!_app->incomingCallLayer()->isVisible());
        Actions actions;
        ring("sip:201@pbx.example", actions);
        QCOMPARE(_app->incomingCallLayer()->geometry(), _app->rect());
        // Clearing the call state alone is enough to hide the layer again.
        IncomingCallUiState::clear();
        QVERIFY(!_app->incomingCallLayer()->isVisible());
    }

    // A ringing call covers the open dialog, the message banner and the room-call banner; the
    // room-call banner in turn lies above the message banner.
    void itLiesAboveEverythingAndTheRoomBannerBelowIt()
    {
        // With the phone's cards closed, the message slides in right below its status row.
        for (const char *close : {"LoginBannerClose", "onboardingDismiss"}) {
            auto *button = _app->findChild<QAbstractButton *>(close);
            // The cards can appear after the fixture is shown, so the check is retried; the object
            // name serves as the failure message.
            QTRY_VERIFY2(button && button->isVisible(), close);
            QTest::mouseClick(button, Qt::LeftButton);
        }
        RoomCallUiState::update("営業部", true, 42);
        auto dialog = _app->showDialog(new QLabel("dialog"));
        showAppMessage(_app, "保存しました");
        QTRY_VERIFY(currentAppMessage());
        QWidget *banner = _app->roomCallBannerLayer();
        QVERIFY(banner->isVisible());
        // Once the message has slid in (below the phone's status row), the two banners overlap.
        QTRY_VERIFY(appMessageShownWhole());
        // The point at the centre of the message and banner overlap hits the banner, which shows
        // that the banner lies above the message.
        const QRect both = currentAppMessage()->geometry() & banner->geometry();
        QVERIFY(!both.isEmpty());
        const QPoint inBoth = both.center();
        QVERIFY(banner->isAncestorOf(hitAt(inBoth)));

        Actions actions;
        ring("sip:201@pbx.example", actions);
        // Once the call rings, the same point hits the overlay instead, so the overlay lies above
        // both banners.
        QVERIFY(_app->incomingCallLayer()->isAncestorOf(hitAt(inBoth)));
        QVERIFY(_app->incomingCallLayer()->isAncestorOf(hitAt(QPoint(215, 400))));
        // A dialog opened while it rings stays below it too.
        auto later = _app->showBottomSheet(new QLabel("sheet"));
        // Lets the bottom sheet be shown and laid out before the hit test, so a sheet raised over
        // the overlay would be caught.
        QCoreApplication::processEvents();
        QVERIFY(_app->incomingCallLayer()->isAncestorOf(hitAt(QPoint(215, 700))));

        IncomingCallUiState::clear();
        // After the call is cleared, the earlier point hits the banner again, so the banner order
        // is back as before.
        QVERIFY(banner->isAncestorOf(hitAt(inBoth)));
    }

    void buttonsRunTheirActionsOnceEach()
    {
        Actions actions;
        ring("sip:201@pbx.example", actions);
        QTest::mouseClick(screen()->answerButton(), Qt::LeftButton);
        QCOMPARE(actions.answered, 1);
        QCOMPARE(actions.declined, 0);
        QTest::mouseClick(screen()->declineButton(), Qt::LeftButton);
        QCOMPARE(actions.declined, 1);
        QCOMPARE(actions.answered, 1);
        // A click on the circle's label counts too.
        QAbstractButton *answer = screen()->answerButton();
        // Clicks 6 px above the button's bottom edge, centred horizontally, where the comment
        // places the circle's label.
        QTest::mouseClick(answer, Qt::LeftButton, {},
                          QPoint(answer->width() / 2, answer->height() - 6));
        QCOMPARE(actions.answered, 2);
    }

    void theKeyboardReachesDeclineThenAnswer()
    {
        Actions actions;
        ring("sip:201@pbx.example", actions);
        // Tab and Space only reach widgets in the active window, so the window is activated and
        // the test waits for it.
        _app->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(_app));
        // Focus starts on the screen itself, so the first Tab lands on decline and the second on
        // answer.
        screen()->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), screen()->declineButton());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), screen()->answerButton());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QCOMPARE(actions.answered, 1);
        QCOMPARE(actions.declined, 0);
    }

    // An answer that clears the call (as the phone screen does) takes the overlay away at once
    // and a second click reaches nothing.
    void answeringTakesTheOverlayAway()
    {
        int answered = 0;
        // The answer action clears the call itself, and decline is left empty because it is never
        // pressed.
        IncomingCallUiState::show("sip:201@pbx.example",
                                  [&answered]() -> QCoro::Task<> {
                                      ++answered;
                                      IncomingCallUiState::clear();
                                      co_return;
                                  },
                                  {});
        // A QPointer becomes null if the button is destroyed when the call is cleared.
        QPointer<QAbstractButton> answer = screen()->answerButton();
        QTest::mouseClick(answer, Qt::LeftButton);
        QCOMPARE(answered, 1);
        QVERIFY(!_app->incomingCallLayer()->isVisible());
        // After the clear there is no answer action left to run.
        QVERIFY(!IncomingCallUiState::answer());
    }

    void aSecondCallReplacesTheFirst()
    {
        Actions first;
        Actions second;
        ring("sip:201@pbx.example", first);
        // The quoted display name in the From value becomes the name label, and the earlier call's
        // actions stop receiving clicks.
        ring(R"("佐藤 花子" <sip:202@pbx.example>)", second);
        QCOMPARE(shown("incomingName"), QStringLiteral("佐藤 花子"));
        QTest::mouseClick(screen()->declineButton(), Qt::LeftButton);
        QCOMPARE(first.declined, 0);
        QCOMPARE(second.declined, 1);
    }

    void whatItShowsOfTheCaller_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("raw");
        QTest::newRow("quoted name") << R"("山田 太郎" <sip:0312345678@pbx.example.jp>)"
                                     << "山田 太郎"
                                     << R"("山田 太郎" <sip:0312345678@pbx.example.jp>)";
        // A bare URI is named by its user part.
        QTest::newRow("bare URI") << "sip:201@pbx.example.jp"
                                  << "201"
                                  << "sip:201@pbx.example.jp";
        QTest::newRow("bare number") << "0312345678"
                                     << "0312345678"
                                     << "<none>";
        // Tags in a display name must show as literal characters.
        QTest::newRow("markup stays text") << R"("<b>x</b>" <sip:1@h>)"
                                           << "<b>x</b>"
                                           << R"("<b>x</b>" <sip:1@h>)";
        // A right-to-left override would show the digits after it reversed.
        QTest::newRow("bidi controls are not shown")
                << QString::fromUtf8("\"山田\u202E0987\u202C \u2067受付\u2069\" "
                                     "<sip:0311200009@pbx.example>")
                << QString::fromUtf8("山田0987 受付")
                << QString::fromUtf8("\"山田0987 受付\" <sip:0311200009@pbx.example>");
        // A name of which nothing would be seen gives way to the number.
        QTest::newRow("an invisible name")
                << QString::fromUtf8("\"\u202E\u202C\u200F\" <sip:0312345678@pbx.example>")
                << "0312345678"
                << R"("" <sip:0312345678@pbx.example>)";
    }

    void whatItShowsOfTheCaller()
    {
        QFETCH(QString, from);
        QFETCH(QString, name);
        QFETCH(QString, raw);
        Actions actions;
        ring(from, actions);
        QCOMPARE(shown("incomingName"), name);
        QCOMPARE(shown("incomingFrom"), raw);
        // Every non-empty label must be plain text, and no label may carry a bidirectional
        // control, whatever the caller sent.
        for (QLabel *label : screen()->findChildren<QLabel *>()) {
            if (!label->text().isEmpty())
                QCOMPARE(label->textFormat(), Qt::PlainText);
            QVERIFY2(!label->text().contains(bidiControl), qPrintable(label->text()));
        }
        auto *heading = screen()->findChild<QLabel *>("incomingHeading");
        // The heading uses a full-width ideographic space between its characters.
        QCOMPARE(heading->text(), QStringLiteral("着　信"));
        QCOMPARE(screen()->answerButton()->text(), QStringLiteral("応答"));
        QCOMPARE(screen()->declineButton()->text(), QStringLiteral("拒否"));
    }

    void screenshot()
    {
        Actions actions;
        // Each ring replaces the previous call, so one Actions object serves all three pictures.
        ring(R"("株式会社アクメ商事 山田 太郎" <sip:0312345678@pbx.example.jp>;tag=9fxced76sl)",
             actions);
        QVERIFY(!saveScreenshot(_app, "incoming-call").isEmpty());
        ring(R"("<b>x</b>" <sip:1@h>)", actions);
        QVERIFY(!saveScreenshot(_app, "incoming-call-markup").isEmpty());
        // A caller's name laid out to reverse the number it shows.
        ring(QString::fromUtf8("\"\u202E株式会社\u2067アクメ\u2069 山田 0312345678\u202C\" "
                               "<sip:0311200009@pbx.example.jp>"),
             actions);
        QVERIFY(!saveScreenshot(_app, "incoming-call-bidi").isEmpty());
    }
};

TAMSEL_TEST(IncomingCallOverlayTest)
#include "incoming_call_overlay_test.moc"

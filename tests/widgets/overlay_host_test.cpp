/*
 * Tests the OverlayHost parts of a fresh MyApp window: its navigator, reached through the window
 * and through navigatorKey, its modal dialogs, and the order of its layers. Pushes and dialogs run
 * as coroutine tasks kept in locals, which write results into variables the test then polls. The
 * checks cover a push ending with the popped value, returnToFirstPage ending every open push,
 * closing the window with a page open, a dialog keeping clicks from the shell, and the
 * incoming-call layer covering a sheet and a banner shown after it.
 */
#include "support/task_runner.h"
#include "support/test_registry.h"

#include "app/app_shell.h"
#include "app/my_app.h"
#include "sip/incoming_call_ui_state.h"
#include "widgets/app_message.h"
#include "widgets/navigator.h"
#include "widgets/overlay_host.h"

#include <QLabel>
#include <QTest>

namespace {
// Which widget receives a click at the window-relative point: the top-most one wins.
QWidget *hitAt(QWidget *root, QPoint point)
{
    // childAt gives null where no child lies, and then the root itself takes the click.
    QWidget *hit = root->childAt(point);
    return hit ? hit : root;
}

} // namespace

class OverlayHostTest : public QObject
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
        QVERIFY(QTest::qWaitForWindowExposed(_app.get()));
    }

    void cleanup() { _app.reset(); }

    void pushCompletesWithThePoppedResult()
    {
        Navigator *navigator = navigatorKey();
        // navigatorKey must give the same navigator as the window's own.
        QCOMPARE(navigator, _app->navigator());
        auto *page = new QLabel("page");
        QVariant result;
        bool done = false;
        // The task is kept in a local; QCoro tasks start at once, so the page is already on top on
        // the next line.
        auto task = [](Navigator *n, QWidget *p, QVariant *r, bool *d) -> QCoro::Task<> {
            *r = co_await n->push(p);
            *d = true;
        }(navigator, page, &result, &done);
        QCOMPARE(navigator->topPage(), page);
        // Popping with 42 resumes the push, which receives 42 as its result.
        Navigator::popPage(page, 42);
        QTRY_VERIFY(done);
        QCOMPARE(result.toInt(), 42);
        QCOMPARE(navigator->depth(), 1);
    }

    void popUntilFirstCompletesEveryPush()
    {
        Navigator *navigator = navigatorKey();
        int completed = 0;
        auto waitFor = [](Navigator *n, QWidget *p, int *c) -> QCoro::Task<> {
            co_await n->push(p);
            ++*c;
        };
        // Two pushes over the root make the depth 3.
        auto first = waitFor(navigator, new QLabel("one"), &completed);
        auto second = waitFor(navigator, new QLabel("two"), &completed);
        QCOMPARE(navigator->depth(), 3);
        // Both pushes must end, leaving the shell on top.
        MyApp::returnToFirstPage();
        QTRY_COMPARE(completed, 2);
        QCOMPARE(navigator->topPage(), static_cast<QWidget *>(_app->shell()));
    }

    void closingTheWindowWithAPageOpenEndsItsPush()
    {
        bool done = false;
        auto task = [](Navigator *n, QWidget *p, bool *d) -> QCoro::Task<> {
            // done is set only if the push ends with an invalid QVariant.
            const QVariant result = co_await n->push(p);
            *d = !result.isValid();
        }(navigatorKey(), new QLabel("left open"), &done);
        // Destroying the window with the page still open must resume the push, not leave it
        // pending.
        _app.reset();
        QTRY_VERIFY(done);
    }

    void dialogBlocksThePagesAndAnswersItsResult()
    {
        auto *content = new QLabel("dialog");
        QVariant result;
        bool done = false;
        auto task = [](OverlayHost *h, QWidget *c, QVariant *r, bool *d) -> QCoro::Task<> {
            *r = co_await h->showDialog(c);
            *d = true;
        }(_app.get(), content, &result, &done);
        QCOMPARE(_app->openModalCount(), 1);
        // A click beside the dialog lands on the barrier, not on the shell below.
        QWidget *hit = hitAt(_app.get(), QPoint(5, 5));
        QVERIFY(!_app->shell()->isAncestorOf(hit));
        // Answers the dialog with "ok"; the modal count may fall to 0 a little later, hence the
        // polling compare.
        OverlayHost::closeModal(content, "ok");
        QTRY_VERIFY(done);
        QCOMPARE(result.toString(), QStringLiteral("ok"));
        QTRY_COMPARE(_app->openModalCount(), 0);
    }

    void layersKeepTheirOrderWhateverIsAddedLater()
    {
        // The incoming-call overlay, shown, covers everything, also a dialog opened after it.
        IncomingCallUiState::show("sip:201@pbx.example", {}, {});
        auto dialog = _app->showBottomSheet(new QLabel("sheet"));
        showAppMessage(_app.get(), "hello");
        QTRY_VERIFY(currentAppMessage() != nullptr);
        QCoreApplication::processEvents();
        // The point (200, 400) lies near the window's centre, where the sheet and banner could
        // sit, yet the widget hit there must belong to the call layer.
        const QWidget *top = hitAt(_app.get(), QPoint(200, 400));
        QVERIFY(_app->incomingCallLayer()->isAncestorOf(top));
        // Once the call is cleared, a click at the banner's centre reaches the banner, so it lies
        // above the sheet.
        IncomingCallUiState::clear();
        QWidget *banner = currentAppMessage();
        const QPoint inBanner = banner->geometry().center();
        QVERIFY(banner->isAncestorOf(hitAt(_app.get(), inBanner)));
    }
};

TAMSEL_TEST(OverlayHostTest)
#include "overlay_host_test.moc"

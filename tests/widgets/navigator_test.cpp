/*
 * Tests how pages pushed on the navigator of a fresh OverlayHost are left by Escape, Alt+Left or
 * the mouse back button, and how focus moves into a page and back out. Each push runs pushAndKeep
 * without awaiting it, and pushAndKeep writes the popped result and a done flag into a shared
 * PushOutcome. Other tests check that a page marked not leavable, or a page under the
 * forced-update screen, ignores those gestures. One test checks that an open dialog takes Escape
 * before the page under it.
 */
#include "support/test_registry.h"

#include "update/app_version_status.h"
#include "update/force_update_screen.h"
#include "utils/unawaited.h"
#include "widgets/navigator.h"
#include "widgets/overlay_host.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

namespace {

// A page as the frame pushes them when it has no back control of its own: a text field and a
// button, nothing that leaves.
QWidget *plainPage()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(new QLabel(QStringLiteral("お問い合わせ"), page));
    auto *field = new QLineEdit(page);
    // The object names let tests move focus to the field or the button by name.
    field->setObjectName(QStringLiteral("field"));
    layout->addWidget(field);
    auto *button = new QPushButton(QStringLiteral("送信"), page);
    button->setObjectName(QStringLiteral("button"));
    layout->addWidget(button);
    return page;
}

struct PushOutcome
{
    bool done = false;
    // Preset to a non-null string, so a null result after leaving shows that the pop gave no
    // value.
    QVariant result = QStringLiteral("not answered");
};

// Each push keeps its outcome on the heap: one a test leaves open completes (queued) after the
// test has returned.
using SharedOutcome = std::shared_ptr<PushOutcome>;

// The shared_ptr is taken by value, so the coroutine frame keeps the outcome alive after the test
// returns.
QCoro::Task<> pushAndKeep(Navigator *navigator, QWidget *page, SharedOutcome outcome)
{
    outcome->result = co_await navigator->push(page);
    outcome->done = true;
}

// What the person does to go back.
void leave(const QString &gesture, QWidget *page)
{
    // Keys go to the focus widget, or to the page when nothing has focus.
    QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : page;
    // Any gesture other than escape or alt+left is the mouse back button, clicked on the page's
    // field.
    if (gesture == "escape")
        QTest::keyClick(target, Qt::Key_Escape);
    else if (gesture == "alt+left")
        QTest::keyClick(target, Qt::Key_Left, Qt::AltModifier);
    else
        QTest::mouseClick(page->findChild<QLineEdit *>("field"), Qt::BackButton);
}

} // namespace

class NavigatorTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<OverlayHost> _host;
    QPointer<QPushButton> _rootButton;

    Navigator *navigator() const { return _host->navigator(); }

private Q_SLOTS:
    void init()
    {
        _host = std::make_unique<OverlayHost>();
        auto *root = new QWidget;
        auto *layout = new QVBoxLayout(root);
        _rootButton = new QPushButton(QStringLiteral("問い合わせる"), root);
        layout->addWidget(_rootButton);
        navigator()->setRoot(root);
        _host->resize(430, 780);
        _host->show();
        QVERIFY(QTest::qWaitForWindowActive(_host.get()));
        // Focus starts on the root button so tests can check that it comes back there after a page
        // is left.
        _rootButton->setFocus();
    }

    void cleanup() { _host.reset(); }

    void everyPushedPageCanBeLeft_data()
    {
        QTest::addColumn<QString>("gesture");
        QTest::addColumn<QString>("focus");
        // Three gestures times three focus targets give nine rows, each named after both.
        for (const char *gesture : {"escape", "alt+left", "back button"}) {
            for (const char *focus : {"page", "field", "button"})
                QTest::addRow("%s, focus on the %s", gesture, focus) << gesture << focus;
        }
    }

    void everyPushedPageCanBeLeft()
    {
        QFETCH(QString, gesture);
        QFETCH(QString, focus);
        QWidget *page = plainPage();
        auto outcome = std::make_shared<PushOutcome>();
        runUnawaited(pushAndKeep(navigator(), page, outcome));
        // The pushed page has the keys.
        QVERIFY(page == QApplication::focusWidget()
                || page->isAncestorOf(QApplication::focusWidget()));
        // For "page" the focus stays where the push put it; otherwise it moves to the named child.
        if (focus != "page")
            page->findChild<QWidget *>(focus)->setFocus();
        leave(gesture, page);
        QTRY_VERIFY(outcome->done);
        // Leaving gives a null result and brings the depth back to 1, the root alone.
        QVERIFY(outcome->result.isNull());
        QCOMPARE(navigator()->depth(), 1);
        // Back where the person was before the page opened.
        QCOMPARE(QApplication::focusWidget(), _rootButton.data());
    }

    void pagesThatMayNotBeLeftStay_data()
    {
        QTest::addColumn<QString>("gesture");
        QTest::newRow("escape") << "escape";
        QTest::newRow("alt+left") << "alt+left";
        QTest::newRow("back button") << "back button";
    }

    void pagesThatMayNotBeLeftStay()
    {
        QFETCH(QString, gesture);
        // The first page.
        QTest::keyClick(_rootButton, Qt::Key_Escape);
        QCOMPARE(navigator()->depth(), 1);

        // A page marked as one only its own actions close.
        QWidget *kept = plainPage();
        // Marked before the push, so none of the three gestures pops the page.
        Navigator::setLeavable(kept, false);
        auto keptOutcome = std::make_shared<PushOutcome>();
        runUnawaited(pushAndKeep(navigator(), kept, keptOutcome));
        leave(gesture, kept);
        // Runs any queued pop before the top page is checked.
        QCoreApplication::processEvents();
        QCOMPARE(navigator()->topPage(), kept);

        // Any page under the forced update.
        Navigator::setLeavable(kept, true);
        // A forceRequired status presents the forced-update screen over the host.
        ForceUpdateScreen::present(
                _host.get(),
                AppVersionStatus(AppUpdateLevel::forceRequired, QStringLiteral("1.0.0"),
                                 QStringLiteral("9.0.0"), std::nullopt, std::nullopt));
        // All three gestures are tried in turn; the page stays on top and its push never
        // completes.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left, Qt::AltModifier);
        QTest::mouseClick(kept->findChild<QLineEdit *>("field"), Qt::BackButton);
        QCoreApplication::processEvents();
        QCOMPARE(navigator()->topPage(), kept);
        QVERIFY(!keptOutcome->done);
    }

    void aDialogOverThePageTakesEscapeFirst()
    {
        QWidget *page = plainPage();
        auto outcome = std::make_shared<PushOutcome>();
        runUnawaited(pushAndKeep(navigator(), page, outcome));
        bool dialogDone = false;
        auto ask = [](OverlayHost *host, bool *done) -> QCoro::Task<> {
            co_await host->showDialog(new QLabel(QStringLiteral("確認")));
            *done = true;
        };
        runUnawaited(ask(_host.get(), &dialogDone));
        QTRY_COMPARE(_host->openModalCount(), 1);
        // The first Escape closes the dialog and leaves the page; only the second one, sent once
        // no modal is open, pops the page.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(dialogDone);
        QCOMPARE(navigator()->topPage(), page);
        // The modal count may drop later than the dialog answers, so the test waits for it before
        // the second Escape.
        QTRY_COMPARE(_host->openModalCount(), 0);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(outcome->done);
    }
};

TAMSEL_TEST(NavigatorTest)
#include "navigator_test.moc"

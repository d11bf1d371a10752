/*
 * Tests the modal barrier of OverlayHost over a page that init builds afresh, with a text field,
 * an opener button and an F5 shortcut. Pressing the opener starts askAndKeep without awaiting it.
 * askAndKeep counts the open in Answers, awaits AppDialog::ask on a new confirmation dialog, then
 * records the answer and the close. The tests check what focus, Tab, shortcuts, typing, Escape and
 * clicks on or beside the box can reach while a dialog is open. They also check that a progress
 * box stays centred and open, and that a tall dialog fits the window by scrolling its body.
 */
#include "support/screenshot.h"
#include "support/test_registry.h"

#include "utils/unawaited.h"
#include "widgets/app_dialog.h"
#include "widgets/modal_barrier.h"
#include "widgets/navigator.h"
#include "widgets/overlay_host.h"
#include "widgets/progress_box.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTest>
#include <QVBoxLayout>

namespace {

// What the last dialog opened from the page answered, once it closed.
struct Answers
{
    // Counted before the dialog shows, so opened above closed means a dialog is still open.
    int opened = 0;
    // Counted only after the dialog has answered.
    int closed = 0;
    // Expected to be true after the second confirmation button closes the dialog.
    QVariant last;
};

// Awaits a dialog's result and drops it, so runUnawaited can start a dialog whose answer no test
// reads.
QCoro::Task<> resultDropped(QCoro::Task<QVariant> shown)
{
    co_await std::move(shown);
}

// answers must outlive the await; here it points to a member of the test object, which outlives
// each test.
QCoro::Task<> askAndKeep(QWidget *context, AppDialog *dialog, Answers *answers)
{
    ++answers->opened;
    answers->last = co_await AppDialog::ask(context, dialog);
    ++answers->closed;
}

// The field and two buttons give the three focusable controls the Tab check counts, and the test
// expects the field to take the first focus.
AppDialog *confirmation()
{
    QList<AppDialogButton> buttons;
    buttons.append(AppDialogButton(QStringLiteral("キャンセル"), false));
    buttons.append(AppDialogButton(QStringLiteral("削除する"), true, true));
    auto *field = new QLineEdit;
    field->setObjectName(QStringLiteral("reasonField"));
    field->setPlaceholderText(QStringLiteral("理由（任意）"));
    return new AppDialog(QStringLiteral("履歴を削除"), field, buttons);
}

// Key clicks go to the current focus widget, as a person's keys would.
QWidget *focused()
{
    return QApplication::focusWidget();
}

} // namespace

// Dialogs over a page with controls of its own: what the keyboard and the mouse can reach.
class ModalBarrierTest : public QObject
{
    Q_OBJECT

private:
    // Made afresh in each init, with the page as its navigator's root, and reset in cleanup.
    std::unique_ptr<OverlayHost> _host;
    // QPointer because the page and its controls go with the host when it is reset.
    QPointer<QPushButton> _opener;
    QPointer<QLineEdit> _pageField;
    // Counts F5 activations on the page, to show when the page's shortcut is reachable and when it
    // is not.
    int _pageShortcuts = 0;
    Answers _answers;

    // Searches everything below the host and returns null while no AppDialog exists.
    AppDialog *openedDialog() const { return _host->findChild<AppDialog *>(); }

    // Opens the dialog as a person would, with Space on the focused opener, then waits until the
    // dialog is visible.
    void openFromThePage()
    {
        _opener->setFocus();
        QTest::keyClick(_opener, Qt::Key_Space);
        QTRY_VERIFY(openedDialog() && openedDialog()->isVisible());
    }

    // A point 8 px in from the bottom-left corner, outside the centred box, so a click there lands
    // on the barrier itself.
    QPoint beside() const { return QPoint(8, _host->height() - 8); }

private Q_SLOTS:
    void init()
    {
        // Reset here because QTest runs every test function on the same object.
        _answers = Answers();
        _pageShortcuts = 0;
        _host = std::make_unique<OverlayHost>();
        auto *page = new QWidget;
        auto *layout = new QVBoxLayout(page);
        _pageField = new QLineEdit(page);
        _pageField->setObjectName(QStringLiteral("pageField"));
        layout->addWidget(_pageField);
        _opener = new QPushButton(QStringLiteral("履歴を削除"), page);
        layout->addWidget(_opener);
        layout->addStretch(1);
        // Each click makes a new confirmation dialog, so a second open would show as opened 2.
        connect(_opener, &QPushButton::clicked, page,
                [this, page] { runUnawaited(askAndKeep(page, confirmation(), &_answers)); });
        auto *shortcut = new QShortcut(QKeySequence(Qt::Key_F5), page);
        connect(shortcut, &QShortcut::activated, page, [this] { ++_pageShortcuts; });
        _host->navigator()->setRoot(page);
        _host->resize(430, 780);
        _host->show();
        // Focus and key checks need an active window, so the test waits for one first.
        QVERIFY(QTest::qWaitForWindowActive(_host.get()));
    }

    void cleanup() { _host.reset(); }

    void anOpenDialogHoldsTheKeyboard()
    {
        openFromThePage();
        AppDialog *dialog = openedDialog();
        QCOMPARE(_answers.opened, 1);
        // The focus moved in, to the first control that takes it.
        QCOMPARE(focused(), dialog->findChild<QLineEdit *>("reasonField"));

        // Tab and Shift+Tab go round inside the dialog, never to the page behind it.
        QSet<QWidget *> visited;
        // Seven Tabs go round the three controls more than twice, so any step out of the dialog is
        // caught; the set collects the distinct controls reached.
        for (int i = 0; i < 7; ++i) {
            QTest::keyClick(focused(), Qt::Key_Tab);
            QVERIFY2(dialog->isAncestorOf(focused()), "Tab left the dialog");
            visited.insert(focused());
        }
        for (int i = 0; i < 7; ++i) {
            QTest::keyClick(focused(), Qt::Key_Tab, Qt::ShiftModifier);
            QVERIFY2(dialog->isAncestorOf(focused()), "Shift+Tab left the dialog");
        }
        QCOMPARE(visited.size(), 3); // the field and both buttons

        // Keys and shortcuts meant for the page behind do not reach it, and focus moved there
        // by the page's own code comes back.
        QTest::keyClick(focused(), Qt::Key_Tab);
        // F5 is sent inside the dialog, and the page's shortcut must not fire while the barrier is
        // up.
        QTest::keyClick(focused(), Qt::Key_F5);
        QCOMPARE(_pageShortcuts, 0);
        // The page's own code pulling focus to its field is undone: focus comes back into the
        // dialog, and the typed text never reaches the field.
        _pageField->setFocus();
        QTRY_VERIFY(dialog->isAncestorOf(focused()));
        QTest::keyClicks(focused(), QStringLiteral("abc"));
        QVERIFY(_pageField->text().isEmpty());
        QCOMPARE(_answers.opened, 1);

        // Closed by its own button, the focus returns to the control that opened it.
        auto buttons = dialog->findChildren<QPushButton *>("AppDialogButton");
        // Index 1 is the second button, the one expected to answer true.
        QTest::mouseClick(buttons.at(1), Qt::LeftButton);
        QTRY_COMPARE(_answers.closed, 1);
        QCOMPARE(_answers.last, QVariant(true));
        // Focus returns to the opener, and with the barrier gone the page's F5 works again.
        QCOMPARE(focused(), _opener.data());
        QTest::keyClick(focused(), Qt::Key_F5);
        QCOMPARE(_pageShortcuts, 1);
    }

    // Space on the dialog's field must not reach the opener behind it and open a second dialog.
    void spaceOnTheFocusedControlOpensOneDialogOnly()
    {
        openFromThePage();
        // Space goes to what has the focus: the dialog's field, not the opener behind it.
        QTest::keyClick(focused(), Qt::Key_Space);
        QTest::keyClick(focused(), Qt::Key_Tab);
        // Lets any queued open run before both counts are checked.
        QCoreApplication::processEvents();
        QCOMPARE(_answers.opened, 1);
        QCOMPARE(_host->openModalCount(), 1);
    }

    void escapeAndTheBarrierClose_data()
    {
        QTest::addColumn<bool>("dismissible");
        QTest::addColumn<QString>("gesture");
        QTest::addColumn<bool>("closes");
        QTest::newRow("escape") << true << "escape" << true;
        QTest::newRow("click beside the box") << true << "beside" << true;
        // The click aims 4 px inside the content's top-left corner, which must not close even a
        // dismissible dialog.
        QTest::newRow("click on the box") << true << "box" << false;
        QTest::newRow("not dismissible: escape") << false << "escape" << false;
        QTest::newRow("not dismissible: beside") << false << "beside" << false;
    }

    void escapeAndTheBarrierClose()
    {
        QFETCH(bool, dismissible);
        QFETCH(QString, gesture);
        QFETCH(bool, closes);
        auto *content = new QLabel(QStringLiteral("内容"));
        content->setMinimumSize(200, 120);
        bool done = false;
        // Preset to a non-null string, so a null answer afterwards shows that dismissing answered
        // null.
        QVariant answer = QStringLiteral("not answered");
        // The lambda captures nothing; the coroutine gets everything as parameters, which its
        // frame keeps.
        auto wait = [](OverlayHost *host, QWidget *c, bool d, QVariant *a,
                       bool *finished) -> QCoro::Task<> {
            *a = co_await host->showDialog(c, d);
            *finished = true;
        };
        runUnawaited(wait(_host.get(), content, dismissible, &answer, &done));
        auto *barrier = _host->findChild<ModalBarrier *>();
        QTRY_VERIFY(barrier && barrier->isVisible());
        if (gesture == "escape")
            QTest::keyClick(focused(), Qt::Key_Escape);
        else if (gesture == "beside")
            QTest::mouseClick(barrier, Qt::LeftButton, {}, beside());
        else
            QTest::mouseClick(barrier, Qt::LeftButton, {},
                              content->geometry().topLeft() + QPoint(4, 4));
        if (closes) {
            QTRY_VERIFY(done);
            QVERIFY(answer.isNull());
        } else {
            // 50 ms gives a close the gesture might trigger time to happen before the dialog is
            // checked as still open.
            QTest::qWait(50);
            QVERIFY(!done);
            QCOMPARE(_host->openModalCount(), 1);
            // Closing without a value ends the await, so the coroutine is not left pending after
            // the test.
            OverlayHost::closeModal(content);
            QTRY_VERIFY(done);
        }
        // Whatever closed it, the page below got nothing.
        QCOMPARE(_answers.opened, 0);
    }

    // A progress box (of a fixed size) stands in the middle of the window, and a click beside
    // it does not close it.
    void aProgressBoxStandsInTheMiddle()
    {
        ThemeFixture theme;
        QPointer<QWidget> box = progressBox(QStringLiteral("FaxPreparation"));
        // Shown as not dismissible; the answer is dropped.
        runUnawaited(resultDropped(_host->showDialog(box, false)));
        QTRY_VERIFY(box && box->isVisible());
        // Lets the layout place the box before its geometry is read.
        QCoreApplication::processEvents();
        // The box's rectangle in host coordinates; a 96 px box centred on the 430 by 780 window
        // spans x 167 to 263 and y 342 to 438, and the 1 px slack absorbs QRect::center rounding
        // down.
        const QRect shown(box->mapTo(_host.get(), QPoint(0, 0)), box->size());
        QCOMPARE(shown.size(), QSize(96, 96));
        QVERIFY2(qAbs(shown.center().x() - _host->rect().center().x()) <= 1,
                 qPrintable(QString::number(shown.center().x())));
        QVERIFY2(qAbs(shown.center().y() - _host->rect().center().y()) <= 1,
                 qPrintable(
                         QStringLiteral("%1 of %2").arg(shown.center().y()).arg(_host->height())));
        // The click lands on the barrier, yet the box stays because it was shown with dismissible
        // false.
        QTest::mouseClick(_host->findChild<ModalBarrier *>(), Qt::LeftButton, {}, beside());
        QVERIFY(box && box->isVisible());
        QVERIFY(!saveScreenshot(_host.get(), "dialog-progress-box").isEmpty());
        // Closing the box lets the dropped await finish before cleanup.
        OverlayHost::closeModal(box);
    }

    void aTallDialogScrollsItsBodyAndKeepsItsButtons()
    {
        ThemeFixture theme;
        // At 420 px high, the twelve article lines plus the question cannot fit, so the body has
        // to scroll.
        _host->resize(430, 420);
        QString text;
        for (int i = 1; i <= 12; ++i)
            text += QStringLiteral(
                            "第%1条　退会後はメッセージ・通話履歴・内線設定を復元できません。\n")
                            .arg(i);
        text += QStringLiteral("以上に同意して退会を予約しますか？");
        QList<AppDialogButton> buttons;
        buttons.append(AppDialogButton(QStringLiteral("キャンセル"), false));
        buttons.append(AppDialogButton(QStringLiteral("退会を予約する"), true, true));
        // Opened directly with the opener as context, not through the page's button.
        runUnawaited(askAndKeep(
                _opener, new AppDialog(QStringLiteral("退会（アカウント削除）"), text, buttons),
                &_answers));
        QTRY_VERIFY(openedDialog() && openedDialog()->isVisible());
        AppDialog *dialog = openedDialog();
        QCoreApplication::processEvents();

        // The box fits the window, and both buttons lie inside it.
        QVERIFY(QRect(QPoint(0, 0), _host->size()).contains(dialog->geometry()));
        for (QPushButton *button : dialog->findChildren<QPushButton *>("AppDialogButton")) {
            const QRect inHost(button->mapTo(_host.get(), QPoint(0, 0)), button->size());
            QVERIFY2(dialog->geometry().contains(inHost), qPrintable(button->text()));
        }
        // The body scrolls down to the last line, the question.
        auto *body = dialog->findChild<QScrollArea *>("AppDialogBody");
        // A positive maximum shows that the body scrolls instead of the dialog growing past the
        // window.
        QVERIFY(body->verticalScrollBar()->maximum() > 0);
        body->verticalScrollBar()->setValue(body->verticalScrollBar()->maximum());
        auto *label = dialog->findChild<QLabel *>("AppDialogText");
        // Scrolled to the end, the label's bottom in viewport coordinates must fall inside the
        // viewport, so the last line can be read.
        const int labelBottom = label->mapTo(body->viewport(), QPoint(0, label->height())).y();
        QVERIFY(labelBottom <= body->viewport()->height());
        QVERIFY(!saveScreenshot(_host.get(), "dialog-tall-430x420").isEmpty());
    }
};

TAMSEL_TEST(ModalBarrierTest)
#include "modal_barrier_test.moc"

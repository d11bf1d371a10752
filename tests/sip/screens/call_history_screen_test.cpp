/*
 * Drives the call-history page inside an overlay host and reads its rows back by object name.
 * History is seeded either as raw JSON under the "call_history_v2" preference or through
 * CallHistoryRepository. init gives each test fresh preferences and a fresh host, with a label as
 * the navigator's root so the screen can be pushed above it. show() pushes a new screen from a
 * coroutine whose awaited result lands in _result, so tests can tell whether the page closed and
 * with what value. The static timeText and repeatText are checked directly against a fixed local
 * now.
 */
#include "support/app_message_probe.h"
#include "support/preferences_fixture.h"
#include "support/screenshot.h"
#include "support/settle.h"
#include "support/task_runner.h"
#include "support/test_registry.h"

#include "theme/app_theme.h"

#include "sip/call_history_repository.h"
#include "sip/screens/call_history_screen.h"
#include "utils/preferences_store.h"
#include "widgets/app_dialog.h"
#include "widgets/elided_label.h"
#include "widgets/navigator.h"
#include "widgets/overlay_host.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <memory>

namespace {

// Formats a time with callHistoryTimeText, for the timestamp fields of the JSON that storeHistory
// writes.
QString iso(const QDateTime &time)
{
    return callHistoryTimeText(time);
}

} // namespace

// The call-history page: its rows, choosing a number, deleting one entry or all of them, and
// the time and repeat lines.
class CallHistoryScreenTest : public QObject
{
    Q_OBJECT

private:
    // Created in init and reset last in cleanup, after the host and the waiting task are gone.
    std::unique_ptr<PreferencesFixture> _preferences;
    std::unique_ptr<OverlayHost> _host;
    // A QPointer, so it turns null if the page is deleted.
    QPointer<CallHistoryScreen> _screen;
    // Empty until the pushed page closes. It then holds the value the page closed with, which is
    // an invalid QVariant when the page closed with nothing (back button, Escape).
    std::optional<QVariant> _result;
    // Keeps the coroutine from show() so its co_await on push can resume when the page closes. It
    // is replaced on each show() and cleared in cleanup.
    QCoro::Task<> _waiting;

    void show()
    {
        // Cleared first, so a second show() in one test waits for the new page's result and not
        // the earlier one.
        _result.reset();
        // The lambda takes the test as a parameter instead of capturing it. The coroutine frame
        // then holds its own copy of the pointer after the temporary lambda object is destroyed.
        _waiting = [](CallHistoryScreenTest *test) -> QCoro::Task<> {
            test->_screen = new CallHistoryScreen;
            // Suspends until the page is popped; this assignment is what every
            // QTRY_VERIFY(_result) waits for.
            test->_result = co_await test->_host->navigator()->push(test->_screen);
        }(this);
        // Waits for the push to show the page before any test looks for rows.
        QTRY_VERIFY(_screen && _screen->isVisible());
    }

    // Only rows visible relative to the screen count, so a row hidden within it is left out. The
    // order is that of findChildren, which the tests take as the list's order.
    QList<QWidget *> rows() const
    {
        QList<QWidget *> visible;
        for (QWidget *row : _screen->findChildren<QWidget *>("historyRow")) {
            if (row->isVisibleTo(_screen))
                visible.append(row);
        }
        return visible;
    }

    static QString text(QWidget *row, const QString &name)
    {
        if (auto *elided = row->findChild<ElidedLabel *>(name))
            return elided->fullText();
        auto *label = row->findChild<QLabel *>(name);
        return label ? label->text() : QStringLiteral("<none>");
    }

    QToolButton *clearButton() const { return _screen->findChild<QToolButton *>("historyClear"); }

    // The first visible dialog under the host, or null; hidden ones are skipped.
    AppDialog *openDialog() const
    {
        for (AppDialog *dialog : _host->findChildren<AppDialog *>()) {
            if (dialog->isVisible())
                return dialog;
        }
        return nullptr;
    }

    // Clicks the button with that text in the open dialog and returns whether the dialog was then
    // deleted. It returns false when no dialog is open or no button text matches.
    bool press(const QString &label) const
    {
        AppDialog *dialog = openDialog();
        if (!dialog)
            return false;
        for (QPushButton *button : dialog->findChildren<QPushButton *>("AppDialogButton")) {
            if (button->text() == label) {
                QTest::mouseClick(button, Qt::LeftButton);
                // Waiting for the dialog's deletion lets the caller check the list right after the
                // choice takes effect.
                return Settle::untilDeleted(dialog);
            }
        }
        return false;
    }

    // Three entries: an incoming call of today taken twice, a call out of yesterday with its talk
    // time, and an old call out.
    void storeHistory()
    {
        // UTC now. Going back 60 seconds and one hour gives the first entry's two timestamps;
        // going back one day gives the second entry's.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // The second entry carries 754 seconds of talk time, which the row test expects as 12:34
        // (754 = 12 × 60 + 34). The third has a fixed timestamp and no duration.
        const QString history =
                QStringLiteral(
                        R"([{"number":"0312345678","timestamp":"%1","direction":"incoming","count":2,"timestamps":["%1","%2"]},)"
                        R"({"number":"090-1234-5678","timestamp":"%3","direction":"outgoing","durationSec":754},)"
                        R"({"number":"201","timestamp":"2023-12-24T10:05:00.000Z","direction":"outgoing"}])")
                        .arg(iso(now.addSecs(-60)), iso(now.addSecs(-3600)), iso(now.addDays(-1)));
        // Written straight to the key the page loads from, without going through
        // CallHistoryRepository::record.
        PreferencesStore::setString("call_history_v2", history);
    }

private Q_SLOTS:
    // Applies the app theme once, before any test builds a widget.
    void initTestCase() { applyAppTheme(*qApp); }

    void init()
    {
        _preferences = std::make_unique<PreferencesFixture>();
        _host = std::make_unique<OverlayHost>();
        _host->resize(430, 780);
        _host->show();
        // Waits until the window is exposed, so clicks and visibility checks act on a shown
        // window.
        QVERIFY(QTest::qWaitForWindowExposed(_host.get()));
        // A root page for the screen to be pushed over and popped back to.
        _host->navigator()->setRoot(new QLabel("phone"));
    }

    void cleanup()
    {
        // Host first, then the task, then the preferences, so the preferences fixture outlives
        // everything that could still use it.
        _host.reset();
        _waiting = QCoro::Task<>();
        _preferences.reset();
    }

    void rowsShowDirectionCountTimeAndTalkTime()
    {
        storeHistory();
        show();
        // Rows appear in the stored order, which here is also newest first.
        const QList<QWidget *> shown = rows();
        QCOMPARE(shown.size(), 3);
        QCOMPARE(text(shown.at(0), "historyNumber"), QStringLiteral("0312345678"));
        // A count of 2 shows as "×2". The second row has no count field, so it has no count label
        // at all.
        QCOMPARE(text(shown.at(0), "historyCount"), QStringLiteral("×2"));
        // The repeat line names the one other call (count 2 minus the one shown), with its time in
        // parentheses.
        QVERIFY(text(shown.at(0), "historyRepeats").startsWith("他 1 件の着信（"));
        QCOMPARE(text(shown.at(1), "historyCount"), QStringLiteral("<none>"));
        // 754 seconds of talk time end the time line as " · 12:34". On failure, QVERIFY2 prints
        // the whole line.
        QVERIFY2(text(shown.at(1), "historyWhen").endsWith(" · 12:34"),
                 qPrintable(text(shown.at(1), "historyWhen")));
        QCOMPARE(text(shown.at(1), "historyRepeats"), QStringLiteral("<none>"));
        // The expected text comes from timeText itself against the current local time, so this
        // only checks that the row uses that function.
        QCOMPARE(text(shown.at(2), "historyWhen"),
                 CallHistoryScreen::timeText(QDateTime(QDate(2023, 12, 24), QTime(10, 5), Qt::UTC),
                                             QDateTime::currentDateTime()));
        QVERIFY(clearButton()->isVisible());
        QCOMPARE(clearButton()->toolTip(), QStringLiteral("履歴を削除"));
        // Each row has its own remove button, with a tooltip distinct from the clear button's.
        QCOMPARE(shown.at(0)->findChild<QToolButton *>("historyRemove")->toolTip(),
                 QStringLiteral("この履歴を削除"));
    }

    // An incoming call without a talk time went unanswered: its row reads as missed. A number
    // with nothing visible in it reads "不明".
    void missedCallsReadAsMissed_data()
    {
        QTest::addColumn<QString>("direction");
        QTest::addColumn<int>("seconds"); // the talk time; 0 for none
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("missed");
        QTest::newRow("incoming, not answered") << "incoming" << 0 << "0312345678"
                                                << "0312345678" << true;
        QTest::newRow("incoming, answered") << "incoming" << 65 << "0312345678"
                                            << "0312345678" << false;
        QTest::newRow("outgoing, not answered") << "outgoing" << 0 << "201"
                                                << "201" << false;
        // Only zero-width characters: the number shows as "不明", and the row still reads as missed.
        QTest::newRow("a number with nothing visible")
                << "incoming" << 0 << QString::fromUtf8("\u200B\u2060\uFEFF")
                << QString::fromUtf8("不明") << true;
    }

    void missedCallsReadAsMissed()
    {
        QFETCH(QString, direction);
        QFETCH(int, seconds);
        QFETCH(QString, number);
        QFETCH(QString, shown);
        QFETCH(bool, missed);
        // An unknown direction name falls back to outgoing.
        const CallDirection way = callDirectionNames.fromName(direction, CallDirection::outgoing);
        // Recorded through the repository with no talk time yet, as a new call would be.
        runTask(CallHistoryRepository::record(number, way));
        // Talk time is set only when it is non-zero, so the 0 rows stay without a duration; for
        // incoming, that is the missed case.
        if (seconds > 0)
            runTask(CallHistoryRepository::updateLatestDuration(way, number, seconds));
        show();
        const QList<QWidget *> shownRows = rows();
        QCOMPARE(shownRows.size(), 1);
        QCOMPARE(shownRows.at(0)->property("missed").toBool(), missed);
        QCOMPARE(text(shownRows.at(0), "historyNumber"), shown);
        QCOMPARE(text(shownRows.at(0), "historyWhen").endsWith(" · 不在着信"), missed);
        // 65 seconds reads as 1:05 (1 × 60 + 5). Missed rows end with the missed marker instead of
        // a talk time.
        QCOMPARE(text(shownRows.at(0), "historyWhen").endsWith(" · 1:05"), seconds == 65);
    }

    void choosingARowClosesWithItsNumber()
    {
        storeHistory();
        show();
        // Row 1 is the outgoing call; the click lands at a fixed point near the row's left side.
        QTest::mouseClick(rows().at(1), Qt::LeftButton, {}, QPoint(60, 10));
        QTRY_VERIFY(_result);
        // The page closes with the number as stored, dashes kept.
        QCOMPARE(_result->toString(), QStringLiteral("090-1234-5678"));
    }

    void theKeyboardChoosesARowOrGoesBack()
    {
        storeHistory();
        show();
        // Key events go to the active window, so the test waits for activation before it sets
        // focus.
        _host->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(_host.get()));
        rows().at(2)->setFocus();
        // Return on the focused row chooses it, as a click does.
        QTest::keyClick(rows().at(2), Qt::Key_Return);
        QTRY_VERIFY(_result);
        QCOMPARE(_result->toString(), QStringLiteral("201"));

        // A fresh page. show() clears _result, so the check below sees this page's result.
        show();
        _screen->setFocus();
        QTest::keyClick(_screen, Qt::Key_Escape);
        QTRY_VERIFY(_result);
        // Escape closes the page with an invalid QVariant, as the back button does.
        QVERIFY(!_result->isValid());
    }

    void theBackButtonClosesWithNothing()
    {
        // Nothing is stored here; the back button shows on an empty page too.
        show();
        auto *back = _screen->findChild<QToolButton *>("AppBarBack");
        QVERIFY(back->isVisible());
        QTest::mouseClick(back, Qt::LeftButton);
        QTRY_VERIFY(_result);
        QVERIFY(!_result->isValid());
    }

    void removingOneEntryAsksFirst()
    {
        storeHistory();
        show();
        // Row 1's own remove button. The dialog text names that entry's number.
        QTest::mouseClick(rows().at(1)->findChild<QToolButton *>("historyRemove"), Qt::LeftButton);
        QTRY_VERIFY(openDialog());
        QCOMPARE(openDialog()->findChild<QLabel *>("AppDialogTitle")->text(),
                 QStringLiteral("通話履歴を削除"));
        QCOMPARE(openDialog()->findChild<QLabel *>("AppDialogText")->text(),
                 QStringLiteral("090-1234-5678 の履歴を削除しますか？"));
        // Cancel leaves all three rows.
        QVERIFY(press("キャンセル"));
        QCOMPARE(rows().size(), 3);

        QTest::mouseClick(rows().at(1)->findChild<QToolButton *>("historyRemove"), Qt::LeftButton);
        QTRY_VERIFY(openDialog());
        QVERIFY(press("削除"));
        // After the removal, the old third entry moves up to index 1.
        QTRY_COMPARE(rows().size(), 2);
        QCOMPARE(text(rows().at(1), "historyNumber"), QStringLiteral("201"));
        // The stored list shrinks too, not just the view.
        QCOMPARE(runTask(CallHistoryRepository::loadAll()).size(), 2);
        QVERIFY(!_result); // the page stays open
    }

    void clearingEverythingShowsTheEmptyState()
    {
        storeHistory();
        show();
        QTest::mouseClick(clearButton(), Qt::LeftButton);
        QTRY_VERIFY(openDialog());
        QCOMPARE(openDialog()->findChild<QLabel *>("AppDialogText")->text(),
                 QStringLiteral("すべての通話履歴を削除しますか？"));
        QVERIFY(press("削除"));
        // With every row gone, the empty label shows and the clear button hides.
        QTRY_VERIFY(rows().isEmpty());
        auto *empty = _screen->findChild<QLabel *>("historyEmptyText");
        QVERIFY(empty->isVisibleTo(_screen));
        QCOMPARE(empty->text(), QStringLiteral("通話履歴はありません"));
        QVERIFY(!clearButton()->isVisible());
        // Clearing removes the preference key outright, instead of storing an empty list.
        QVERIFY(!PreferencesStore::contains("call_history_v2"));
    }

    // A removal the preferences cannot take keeps the list as it was stored and says why.
    void aRemovalThatCannotBeStoredKeepsTheList()
    {
        storeHistory();
        show();
        // From here on, writes to the preferences fail, so the clear that follows cannot be saved.
        _preferences->blockWrites();
        QTest::mouseClick(clearButton(), Qt::LeftButton);
        QTRY_VERIFY(openDialog());
        QVERIFY(press("削除"));
        // The banner joins the page's own prefix with the store's reason.
        QTRY_COMPARE(shownAppMessage(),
                     QStringLiteral("通話履歴を削除できませんでした: 設定ファイルに書き込めません"
                                    "でした。空き容量と設定フォルダの権限を確認してください。"));
        // Rows and the clear button stay as they were before the attempt.
        QCOMPARE(rows().size(), 3);
        QVERIFY(clearButton()->isVisible());
        QTest::qWait(300); // the banner slides in over 220 ms
        // Captures the failure banner over the unchanged list.
        QVERIFY(!saveScreenshot(_host.get(), "call-history-removal-not-stored").isEmpty());
    }

    void anEmptyHistoryHasNoClearButton()
    {
        show();
        QVERIFY(rows().isEmpty());
        QVERIFY(_screen->findChild<QLabel *>("historyEmptyText")->isVisibleTo(_screen));
        // With nothing stored, the empty text shows and there is no clear button.
        QVERIFY(!clearButton()->isVisible());
    }

    void timeTexts_data()
    {
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<QString>("text");
        const QDateTime now(QDate(2024, 5, 1), QTime(9, 30), Qt::LocalTime);
        // Same local day as the fixed now (09:30): only the clock time shows.
        QTest::newRow("today") << QDateTime(QDate(2024, 5, 1), QTime(0, 5), Qt::LocalTime)
                               << "00:05";
        // The day before already gets the full date, so only the same local day is shortened.
        QTest::newRow("yesterday") << QDateTime(QDate(2024, 4, 30), QTime(23, 59), Qt::LocalTime)
                                   << "2024/04/30 23:59";
        // A year back, on the same month and day, still shows the full date, so the whole date
        // must match for the short form.
        QTest::newRow("same day a year ago")
                << QDateTime(QDate(2023, 5, 1), QTime(9, 0), Qt::LocalTime) << "2023/05/01 09:00";
    }

    void timeTexts()
    {
        QFETCH(QDateTime, time);
        QFETCH(QString, text);
        const QDateTime now(QDate(2024, 5, 1), QTime(9, 30), Qt::LocalTime);
        // The time goes in as UTC and is compared with a local now. The expected texts show local
        // clock times.
        QCOMPARE(CallHistoryScreen::timeText(time.toUTC(), now), text);
    }

    void repeatLines_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("times");
        QTest::addColumn<QString>("direction");
        QTest::addColumn<QString>("line");
        // One call gives no repeat line at all.
        QTest::newRow("single call") << 1 << 1 << "outgoing"
                                     << "";
        // count 2 gives one other call; its only other stamp is 09:01.
        QTest::newRow("two calls in") << 2 << 2 << "incoming"
                                      << "他 1 件の着信（09:01）";
        // Five calls with five stamps: four others, and all four times are listed.
        QTest::newRow("five calls out, all shown") << 5 << 5 << "outgoing"
                                                   << "他 4 件の発信（09:01、09:02、09:03、09:04）";
        // 22 calls with 20 stamps: 21 others. Only four times are listed, then "…" for the rest.
        QTest::newRow("22 calls, 20 times") << 22 << 20 << "outgoing"
                                            << "他 21 件の発信（09:01、09:02、09:03、09:04 …）";
        // count 3 but only two stamps: 2 others and one time. A "…" follows, since fewer times are
        // kept than there are other calls.
        QTest::newRow("count above the times kept") << 3 << 2 << "incoming"
                                                    << "他 2 件の着信（09:01 …）";
    }

    void repeatLines()
    {
        QFETCH(int, count);
        QFETCH(int, times);
        QFETCH(QString, direction);
        QFETCH(QString, line);
        const QDateTime now(QDate(2024, 5, 1), QTime(10, 0), Qt::LocalTime);
        QList<QDateTime> stamps;
        // 09:30 is the entry's own time and is not listed in the repeat line.
        stamps.append(QDateTime(QDate(2024, 5, 1), QTime(9, 30), Qt::LocalTime));
        // The other stamps are 09:01, 09:02 and onward, one per extra time; for 20 times that runs
        // to 09:19.
        for (int i = 1; i < times; ++i)
            stamps.append(QDateTime(QDate(2024, 5, 1), QTime(9, i), Qt::LocalTime));
        // Number, time, direction, no duration, count, then every stamp, the first one included.
        const CallHistoryEntry entry(
                "201", stamps.first(),
                callDirectionNames.fromName(direction, CallDirection::outgoing), std::nullopt,
                count, stamps);
        // now is 10:00 on the same day, so each listed time prints as hours and minutes.
        QCOMPARE(CallHistoryScreen::repeatText(entry, now), line);
    }

    void screenshot()
    {
        storeHistory();
        for (int i = 0; i < 6; ++i)
            runTask(CallHistoryRepository::record("050-3123-4567", CallDirection::incoming));
        show();
        QVERIFY(!saveScreenshot(_host.get(), "call-history").isEmpty());
        // Numbers that fit are shown whole.
        for (auto *number : _screen->findChildren<ElidedLabel *>("historyNumber"))
            QCOMPARE(number->text(), number->fullText());
        // The clear dialog and the empty page after it are captured too.
        QTest::mouseClick(clearButton(), Qt::LeftButton);
        QTRY_VERIFY(openDialog());
        QVERIFY(!saveScreenshot(_host.get(), "call-history-clear-dialog").isEmpty());
        QVERIFY(press("削除"));
        // press already waited for the dialog's deletion, so this shot shows the page after
        // clearing.
        QVERIFY(!saveScreenshot(_host.get(), "call-history-empty").isEmpty());
    }
};

TAMSEL_TEST(CallHistoryScreenTest)
#include "call_history_screen_test.moc"

#include "support/screenshot.h"
#include "support/test_registry.h"

#include "theme/app_theme.h"

#include "sip/screens/sync_status_bar.h"
#include "sip/sync/sync_status_center.h"
#include "widgets/elided_label.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

using namespace std::chrono_literals;

namespace {

const QString org = QStringLiteral("組織配信SIPアカウント");
const QString prefixes = QStringLiteral("発信プレフィックス");

QStringList listed()
{
    QStringList entries;
    for (const SyncStatus &status : SyncStatusCenter::statuses().value()) {
        const char *phase = status.phase == SyncPhase::running ? "running"
                : status.phase == SyncPhase::done              ? "done"
                                                               : "failed";
        entries.append(status.label + QLatin1Char(' ') + QLatin1String(phase));
    }
    return entries;
}

void clearCentre()
{
    for (const SyncStatus &status : SyncStatusCenter::statuses().value())
        SyncStatusCenter::remove(status.label);
}

} // namespace

// The sync status centre and the bar that shows it: the order of entries, the lines, the dots
// of running syncs and the removal of finished ones.
class SyncStatusTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QWidget> _window;

    // A bar at the bottom of a window, as the shell places it, with short timings.
    SyncStatusBar *showBar(std::chrono::milliseconds tick = 400ms,
                           std::chrono::milliseconds removal = 3000ms)
    {
        _window = std::make_unique<QWidget>();
        _window->resize(430, 300);
        auto *layout = new QVBoxLayout(_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addStretch(1);
        auto *bar = new SyncStatusBar(_window.get(), tick, removal);
        layout->addWidget(bar);
        _window->show();
        return bar;
    }

    static QString line(SyncStatusBar *bar, const QString &label)
    {
        auto *text = bar->findChild<ElidedLabel *>("sync-status-" + label);
        return text ? text->fullText() : QStringLiteral("<none>");
    }

private Q_SLOTS:
    void initTestCase() { applyAppTheme(*qApp); }

    void cleanup()
    {
        _window.reset();
        clearCentre();
    }

    void anActivityThatBeginsOrEndsMovesToTheEnd()
    {
        QSignalSpy heard(&SyncStatusCenter::statuses(), &SyncStatusCenter::changed);
        SyncStatusCenter::begin(org);
        SyncStatusCenter::begin(prefixes);
        QCOMPARE(listed(), QStringList({org + " running", prefixes + " running"}));
        SyncStatusCenter::end(org, true);
        QCOMPARE(listed(), QStringList({prefixes + " running", org + " done"}));
        SyncStatusCenter::end(prefixes, false);
        QCOMPARE(listed(), QStringList({org + " done", prefixes + " failed"}));
        SyncStatusCenter::remove("not listed"); // a new, unchanged list: still heard
        QCOMPARE(listed(), QStringList({org + " done", prefixes + " failed"}));
        QCOMPARE(heard.count(), 5);
        QCOMPARE(SyncStatus({org, SyncPhase::done}), SyncStatus({org, SyncPhase::done}));
        QVERIFY(!(SyncStatus({org, SyncPhase::done}) == SyncStatus({org, SyncPhase::failed})));
        QCOMPARE(qHash(SyncStatus{org, SyncPhase::done}), qHash(SyncStatus{org, SyncPhase::done}));
    }

    void linesForEachPhase()
    {
        SyncStatusBar *bar = showBar();
        QCOMPARE(bar->height(), 0);
        SyncStatusCenter::begin(org);
        SyncStatusCenter::begin(prefixes);
        SyncStatusCenter::end(prefixes, false);
        SyncStatusCenter::begin("ディレクトリ");
        SyncStatusCenter::end("ディレクトリ", true);
        QCOMPARE(line(bar, org), org + "同期...");
        QCOMPARE(line(bar, prefixes), prefixes + "同期.........失敗しました");
        QCOMPARE(line(bar, "ディレクトリ"), "ディレクトリ同期.........完了しました");
        auto *failed = bar->findChild<ElidedLabel *>("sync-status-" + prefixes);
        QVERIFY(failed->styleSheet().contains("#e83929"));
        QVERIFY(bar->findChild<ElidedLabel *>("sync-status-" + org)
                        ->styleSheet()
                        .contains("#555555"));
        QTRY_VERIFY(bar->height() > 0);
        QVERIFY(!saveScreenshot(_window.get(), "sync-status-bar").isEmpty());
    }

    void runningDotsCycleFromThreeToNine()
    {
        SyncStatusBar *bar = showBar(10ms);
        QVERIFY(!bar->isTicking());
        SyncStatusCenter::begin(org);
        QVERIFY(bar->isTicking());
        QCOMPARE(line(bar, org), org + "同期...");
        // The bar's own handler runs before the spy's, so each tick has rebuilt the line.
        QSignalSpy ticks(bar->findChild<QTimer *>("syncStatusTicker"), &QTimer::timeout);
        QStringList seen;
        for (int tick = 0; tick < 7; ++tick) {
            QVERIFY(ticks.wait(2000));
            seen.append(line(bar, org).mid(org.size() + 2));
        }
        QCOMPARE(seen,
                 QStringList(
                         {"....", ".....", "......", ".......", "........", ".........", "..."}));
        SyncStatusCenter::end(org, true);
        QVERIFY(!bar->isTicking());
        // A new start counts from three again.
        SyncStatusCenter::begin(org);
        QCOMPARE(bar->dots(), 3);
    }

    void finishedEntriesLeaveAfterTheDelay()
    {
        SyncStatusBar *bar = showBar(400ms, 50ms);
        SyncStatusCenter::begin(prefixes);
        SyncStatusCenter::end(prefixes, false);
        QCOMPARE(bar->pendingRemovals(), 1);
        QTRY_VERIFY(listed().isEmpty());
        QCOMPARE(bar->pendingRemovals(), 0);
        QCOMPARE(line(bar, prefixes), QStringLiteral("<none>"));
        QTRY_COMPARE(bar->height(), 0);
    }

    // The removal of an entry that began again is cancelled: a later entry with the same delay
    // leaves while the first stays; a new end schedules it anew.
    void beginningAgainCancelsTheRemoval()
    {
        SyncStatusBar *bar = showBar(400ms, 100ms);
        SyncStatusCenter::end(org, true);
        QCOMPARE(bar->pendingRemovals(), 1);
        SyncStatusCenter::begin(org);
        QCOMPARE(bar->pendingRemovals(), 0);
        SyncStatusCenter::end(prefixes, true);
        QTRY_COMPARE(listed(), QStringList({org + " running"}));
        SyncStatusCenter::end(org, true);
        QCOMPARE(bar->pendingRemovals(), 1);
        QTRY_VERIFY(listed().isEmpty());
    }

    // A bar built after entries finished (the logged-out phone after a logout, the settings
    // screen) lets them leave after the delay all the same, whatever their phase.
    void aBarCreatedLaterRemovesWhatFinishedBefore()
    {
        SyncStatusCenter::begin(prefixes);
        SyncStatusCenter::end(prefixes, false);
        SyncStatusCenter::end(org, true);
        // Timed from before the bar exists: its removal timers start as it is built, and a
        // coarse timer may fire up to 5 % early.
        QElapsedTimer shown;
        shown.start();
        SyncStatusBar *bar = showBar(400ms, 3000ms);
        QCOMPARE(line(bar, prefixes), prefixes + "同期.........失敗しました");
        QCOMPARE(line(bar, org), org + "同期.........完了しました");
        QCOMPARE(bar->pendingRemovals(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(listed().isEmpty(), 5000);
        QVERIFY2(shown.elapsed() >= 2850, qPrintable(QString::number(shown.elapsed())));
        QCOMPARE(line(bar, prefixes), QStringLiteral("<none>"));
        QCOMPARE(bar->pendingRemovals(), 0);
        QTRY_COMPARE(bar->height(), 0);
    }

    // A running entry listed before the bar keeps its line until it ends.
    void aBarCreatedLaterKeepsARunningEntry()
    {
        SyncStatusCenter::begin(org);
        SyncStatusBar *bar = showBar(400ms, 20ms);
        QCOMPARE(bar->pendingRemovals(), 0);
        QVERIFY(bar->isTicking());
        SyncStatusCenter::end(org, true);
        QCOMPARE(bar->pendingRemovals(), 1);
        QTRY_VERIFY(listed().isEmpty());
    }
};

TAMSEL_TEST(SyncStatusTest)
#include "sync_status_test.moc"

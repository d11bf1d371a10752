/*
 * Mirrors SyncStatusCenter's list as one label per entry, rebuilding every line on each change
 * signal and on each animation tick. After a change the rebuild runs first. Then the ticker check
 * keeps a timer only while some entry is running. Then each finished or failed label gets one
 * single-shot removal timer, held in a hash by label. A fired removal timer removes its label from
 * the centre, which brings the bar back through the same steps.
 */
#include "sip/screens/sync_status_bar.h"

#include "sip/sync/sync_status_center.h"

#include "theme/palette.h"
#include "widgets/elided_label.h"

#include <QVBoxLayout>

namespace {

// Running lines show the current dot count, while done and failed lines always show maxDots dots.
// Failed leaves the switch by break and takes the final return.
QString lineText(const SyncStatus &status, int dots)
{
    const QString head = status.label + QStringLiteral("同期");
    switch (status.phase) {
    case SyncPhase::running:
        return head + QString(dots, QLatin1Char('.'));
    case SyncPhase::done:
        return head + QString(SyncStatusBar::maxDots, QLatin1Char('.'))
                + QStringLiteral("完了しました");
    case SyncPhase::failed:
        break;
    }
    return head + QString(SyncStatusBar::maxDots, QLatin1Char('.'))
            + QStringLiteral("失敗しました");
}

} // namespace

SyncStatusBar::SyncStatusBar(QWidget *parent, std::chrono::milliseconds tickInterval,
                             std::chrono::milliseconds removalDelay)
    : QWidget(parent),
      _tickInterval(tickInterval),
      _removalDelay(removalDelay),
      _lines(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("SyncStatusBar"));
    _lines->setContentsMargins(12, 2, 12, 4);
    _lines->setSpacing(0);
    connect(&SyncStatusCenter::statuses(), &SyncStatusCenter::changed, this,
            &SyncStatusBar::_onStatusesChanged);
    _rebuild();
    _alignTicker();
    // Entries that finished before this bar was built leave as if it had seen them end.
    _scheduleRemovals();
}

SyncStatusBar::~SyncStatusBar()
{
    delete _ticker.data();
    qDeleteAll(_removalTimers);
    _removalTimers.clear();
}

void SyncStatusBar::_onStatusesChanged()
{
    _rebuild();
    _alignTicker();
    _scheduleRemovals();
}

void SyncStatusBar::_rebuild()
{
    while (QLayoutItem *item = _lines->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QList<SyncStatus> &statuses = SyncStatusCenter::statuses().value();
    for (const SyncStatus &status : statuses) {
        auto *line = new ElidedLabel(lineText(status, _dots), this);
        const QColor colour = status.phase == SyncPhase::failed ? Palette::red : Palette::body;
        line->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(colour.name()));
        line->setObjectName(QStringLiteral("sync-status-") + status.label);
        _lines->addWidget(line);
    }
    // Zero height rather than hidden: a bar without a parent yet must not become a window.
    if (statuses.isEmpty()) {
        setFixedHeight(0);
    } else {
        // setFixedHeight(0) pinned both bounds, so both are reset to let the layout size the bar
        // again.
        setMinimumHeight(0);
        setMaximumHeight(QWIDGETSIZE_MAX);
    }
}

void SyncStatusBar::_alignTicker()
{
    const QList<SyncStatus> &statuses = SyncStatusCenter::statuses().value();
    const bool running = std::any_of(statuses.cbegin(), statuses.cend(), [](const SyncStatus &s) {
        return s.phase == SyncPhase::running;
    });
    if (!running) {
        delete _ticker.data();
        return;
    }
    if (_ticker)
        return;
    // The count restarts at minDots only when a ticker is made; a ticker that already runs keeps
    // its count across changes.
    _dots = minDots;
    _ticker = new QTimer(this);
    _ticker->setObjectName(QStringLiteral("syncStatusTicker"));
    _ticker->setInterval(_tickInterval);
    connect(_ticker, &QTimer::timeout, this, &SyncStatusBar::_tick);
    _ticker->start();
}

void SyncStatusBar::_tick()
{
    // With the defaults the count runs 3, 4, … 9, then 3 again.
    _dots = _dots >= maxDots ? minDots : _dots + 1;
    _rebuild();
}

void SyncStatusBar::_scheduleRemovals()
{
    for (const SyncStatus &status : SyncStatusCenter::statuses().value()) {
        const QString label = status.label;
        // A label that is running again loses its pending removal and stays until it finishes once
        // more.
        if (status.phase == SyncPhase::running) {
            delete _removalTimers.take(label);
            continue;
        }
        // A later change signal never restarts the delay of a label already waiting.
        if (_removalTimers.contains(label))
            continue;
        auto *timer = new QTimer(this);
        timer->setSingleShot(true);
        timer->setInterval(_removalDelay);
        connect(timer, &QTimer::timeout, this, [this, label] {
            // The timer is taken from the hash before the centre is told, so a change signal sent
            // by remove does not see it. It goes through deleteLater because it is still emitting
            // its own timeout.
            if (QTimer *fired = _removalTimers.take(label))
                fired->deleteLater();
            SyncStatusCenter::remove(label);
        });
        _removalTimers.insert(label, timer);
        timer->start();
    }
}

#pragma once

#include <QHash>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <chrono>

class QLabel;
class QVBoxLayout;

// A thin strip at the bottom of the window with one line per background sync of
// SyncStatusCenter: running ones with dots that grow from three to nine and start again,
// finished ones ("…完了しました", or "…失敗しました" in red) until they are removed from the centre
// three seconds after they finished. It takes no space while the centre lists nothing.
class SyncStatusBar : public QWidget
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds defaultTickInterval{400};
    static constexpr std::chrono::milliseconds defaultRemovalDelay{3000};
    static constexpr int minDots = 3;
    static constexpr int maxDots = 9;

    explicit SyncStatusBar(QWidget *parent = nullptr,
                           std::chrono::milliseconds tickInterval = defaultTickInterval,
                           std::chrono::milliseconds removalDelay = defaultRemovalDelay);
    ~SyncStatusBar() override;

    int dots() const { return _dots; }
    bool isTicking() const { return _ticker != nullptr; }
    int pendingRemovals() const { return int(_removalTimers.size()); }

private:
    void _onStatusesChanged();
    void _rebuild();
    void _alignTicker();
    void _scheduleRemovals();
    void _tick();

    std::chrono::milliseconds _tickInterval;
    std::chrono::milliseconds _removalDelay;
    int _dots = minDots;
    QPointer<QTimer> _ticker;
    QHash<QString, QTimer *> _removalTimers;
    QVBoxLayout *_lines;
};

/*
 * Keeps one process-wide list of sync statuses. Every change builds a new list without the label's
 * entry, appends the new entry if there is one, and publishes it with the changed signal. Because
 * each write removes the old entry first, a label appears at most once.
 */
#include "sip/sync/sync_status_center.h"

namespace {
QList<SyncStatus> without(QList<SyncStatus> list, const QString &label)
{
    list.removeIf([&](const SyncStatus &status) { return status.label == label; });
    return list;
}
} // namespace

SyncStatusCenter &SyncStatusCenter::statuses()
{
    // Allocated once and never deleted, so the instance lives until the process ends.
    static auto *instance = new SyncStatusCenter;
    return *instance;
}

void SyncStatusCenter::begin(const QString &label)
{
    _setPhase(label, SyncPhase::running);
}

void SyncStatusCenter::end(const QString &label, bool ok)
{
    _setPhase(label, ok ? SyncPhase::done : SyncPhase::failed);
}

void SyncStatusCenter::remove(const QString &label)
{
    // The static methods go through statuses(), so they all act on that single instance.
    statuses()._publish(without(statuses()._value, label));
}

void SyncStatusCenter::_setPhase(const QString &label, SyncPhase phase)
{
    QList<SyncStatus> list = without(statuses()._value, label);
    list.append(SyncStatus{label, phase});
    statuses()._publish(std::move(list));
}

void SyncStatusCenter::_publish(QList<SyncStatus> list)
{
    _value = std::move(list);
    Q_EMIT changed();
}

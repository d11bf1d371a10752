#pragma once

#include "sip/sync/sync_status.h"

#include <QList>
#include <QObject>

// The app-wide list of named background syncs ("組織配信SIPアカウント", "発信プレフィックス") with
// their phase, at most one entry per label, shown by SyncStatusBar. Every change publishes a
// new list and notifies.
class SyncStatusCenter : public QObject
{
    Q_OBJECT

public:
    static SyncStatusCenter &statuses();
    const QList<SyncStatus> &value() const { return _value; }

    // The activity starts: its entry moves to the end as running.
    static void begin(const QString &label);
    // The activity ends: its entry moves to the end as done or failed.
    static void end(const QString &label, bool ok);
    // The label's entry leaves the list (the list is published even when none was there).
    static void remove(const QString &label);

Q_SIGNALS:
    void changed();

private:
    SyncStatusCenter() = default;
    static void _setPhase(const QString &label, SyncPhase phase);
    void _publish(QList<SyncStatus> list);

    QList<SyncStatus> _value;
};

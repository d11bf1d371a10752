#pragma once

#include <QHashFunctions>
#include <QString>

enum class SyncPhase { running, done, failed };

// One background sync activity and where it stands. Equal when label and phase are equal.
struct SyncStatus
{
    QString label;
    SyncPhase phase = SyncPhase::running;

    bool operator==(const SyncStatus &other) const = default;
};

inline size_t qHash(const SyncStatus &status, size_t seed = 0)
{
    return qHashMulti(seed, status.label, int(status.phase));
}

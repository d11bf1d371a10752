#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// The user's answer for one account that the hub no longer lists.
enum class SyncDeletionChoice {
    keepLocally, // keep it on this device, out of the sync
    delete_,     // remove it from this device too
};

// The answers of one deletion dialog, by sync id, in the order of the candidates.
class SyncDeletionDecisions
{
public:
    using Choice = QPair<QString, SyncDeletionChoice>;

    explicit SyncDeletionDecisions(QList<Choice> choices = {}) : _choices(std::move(choices)) { }

    const QList<Choice> &choices() const { return _choices; }
    QStringList optOutSyncIds() const { return _idsAnswered(SyncDeletionChoice::keepLocally); }
    QStringList deletedSyncIds() const { return _idsAnswered(SyncDeletionChoice::delete_); }

private:
    QStringList _idsAnswered(SyncDeletionChoice choice) const
    {
        QStringList ids;
        for (const Choice &entry : _choices) {
            if (entry.second == choice && !ids.contains(entry.first))
                ids.append(entry.first);
        }
        return ids;
    }

    QList<Choice> _choices;
};

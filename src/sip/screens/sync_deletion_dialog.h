#pragma once

#include "sip/accounts/sip_account.h"
#include "sip/sync/sync_deletion_decisions.h"

#include <QHash>
#include <QList>
#include <QWidget>

#include <qcorotask.h>

#include <optional>

class SegmentedButtons;

// Asks, per personal account that the hub no longer lists, whether to keep it on this device
// out of the sync or to delete it here too. Candidates without a sync id are not listed. A click
// beside the dialog does not close it.
class SyncDeletionDialog : public QWidget
{
    Q_OBJECT

public:
    explicit SyncDeletionDialog(QList<SipAccount> candidates, QWidget *parent = nullptr);

    // Opens the dialog over the window of `context`: "決定" answers the choices, "あとで" none.
    static QCoro::Task<std::optional<SyncDeletionDecisions>> show(QWidget *context,
                                                                  QList<SipAccount> candidates);

    const QList<SipAccount> &candidates() const { return _candidates; }
    // The choices made so far, one for every listed candidate.
    SyncDeletionDecisions decisions() const;

private:
    QWidget *_candidateRow(const SipAccount &account);
    void _choose(const QString &syncId, SyncDeletionChoice choice);

    QList<SipAccount> _candidates;
    QList<QString> _listedSyncIds;
    QHash<QString, SyncDeletionChoice> _choices;
    QHash<QString, SegmentedButtons *> _segments;
};

Q_DECLARE_METATYPE(SyncDeletionDecisions)

#pragma once

#include "sip/call_history_entry.h"

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <qcorotask.h>

#include <exception>

class QStackedWidget;
class QToolButton;
class QVBoxLayout;

// The page of the call history, newest first: direction, number, how often, when and how long.
// Choosing a row closes the page with that entry's number; the back button closes it with
// nothing. Single entries and the whole history can be deleted after a question.
class CallHistoryScreen : public QWidget
{
    Q_OBJECT

public:
    explicit CallHistoryScreen(QWidget *parent = nullptr);

    // "HH:mm" for a time of today, else "yyyy/MM/dd HH:mm", in local time.
    static QString timeText(const QDateTime &time, const QDateTime &now);
    // "他 N 件の着信（t1、t2 …）" for an entry of more than one call (at most four earlier
    // times); empty for a single call.
    static QString repeatText(const CallHistoryEntry &entry, const QDateTime &now);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    struct State
    {
        QList<CallHistoryEntry> entries;
        bool loading = true;
    };

    QCoro::Task<> _load();
    QCoro::Task<> _confirmRemove(CallHistoryEntry entry);
    QCoro::Task<> _confirmClear();
    void _show(QList<CallHistoryEntry> entries);
    // A removal that could not be stored: the list stays as shown, and the banner says why.
    void _showDeletionFailure(const std::exception_ptr &failure);
    void _rebuildList();
    QWidget *_row(const CallHistoryEntry &entry, const QDateTime &now);

    State _state;
    QToolButton *_clearButton;
    QStackedWidget *_pages;
    QWidget *_loadingPage;
    QWidget *_emptyPage;
    QWidget *_listPage;
    QVBoxLayout *_rows;
};

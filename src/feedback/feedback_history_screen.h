#pragma once

#include "feedback/feedback_thread_summary.h"

#include <QList>
#include <QWidget>

#include <qcorotask.h>

class QScrollArea;
class QStackedWidget;
class QToolButton;

// The list of the user's feedback threads with their status and an unread mark. A row opens
// the thread; when the thread closes the list is fetched again. The reload button (or F5)
// stands in for pulling the list down.
class FeedbackHistoryScreen : public QWidget
{
    Q_OBJECT

public:
    explicit FeedbackHistoryScreen(QWidget *parent = nullptr);

    // The title cut to at most two lines of `width`, the second ending in an ellipsis.
    static QString twoLineTitle(const QString &title, const QFontMetrics &metrics, int width);
    // The category label (when given) and the status label joined by "・".
    static QString subtitle(const FeedbackThreadSummary &thread);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QCoro::Task<> _reload();
    QCoro::Task<> _open(qint64 id);
    void _showThreads(const QList<FeedbackThreadSummary> &threads);
    QWidget *_row(const FeedbackThreadSummary &thread);

    // Counts the loads so that only the newest one shows its result.
    int _loadGeneration = 0;
    QToolButton *_reloadButton;
    QStackedWidget *_pages;
    QWidget *_loadingPage;
    QWidget *_failedPage;
    QWidget *_emptyPage;
    QScrollArea *_listPage;
};

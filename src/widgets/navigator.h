#pragma once

#include "utils/completion.h"

#include <QHash>
#include <QPointer>
#include <QStackedWidget>
#include <QVariant>

#include <qcorotask.h>

// The stack of pages inside the window. push() completes with the page's result when the page
// is popped; a page that goes is deleted later.
class Navigator : public QStackedWidget
{
    Q_OBJECT

public:
    explicit Navigator(QWidget *parent = nullptr);
    ~Navigator() override;

    // The first page; it is never popped.
    void setRoot(QWidget *page);
    QCoro::Task<QVariant> push(QWidget *page);
    // Pops the top page (never the root) with the given result.
    void pop(const QVariant &result = QVariant());
    // Pops the page that holds `context` (a widget on it) with the given result.
    static void popPage(QWidget *context, const QVariant &result = QVariant());
    void popUntilFirst();

    QWidget *topPage() const;
    int depth() const { return count(); }
    static Navigator *of(QWidget *context);
    // The page above the first one that holds `context`, or null.
    QWidget *pageOf(QWidget *context) const;

private:
    void _complete(QWidget *page, const QVariant &result);

    QHash<QWidget *, Completion> _completions;
};

// The root navigator of the application, when one is mounted.
Navigator *navigatorKey();
void setNavigatorKey(Navigator *navigator);

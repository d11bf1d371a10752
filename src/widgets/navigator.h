#pragma once

#include "utils/completion.h"

#include <QHash>
#include <QPointer>
#include <QStackedWidget>
#include <QVariant>

#include <qcorotask.h>

#include <functional>

// The stack of pages inside the window. push() completes with the page's result when the page
// is popped; a page that goes is deleted later. Every page above the first can be left without
// a result by Escape, Alt+Left and the mouse's back button, as by its back control, unless it
// was marked as one that cannot be left or gave the result it leaves with. A pushed page gets the
// keyboard focus; when it goes, the focus returns where it was before.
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

    // A page that only its own actions may close (the keys and the back button leave it alone).
    static void setLeavable(QWidget *page, bool leavable);
    static bool isLeavable(QWidget *page);
    // A page whose opener acts on its result: Escape, Alt+Left and the mouse's back button close
    // it with what `result` gives at that moment instead of without a result.
    static void setLeaveResult(QWidget *page, std::function<QVariant()> result);
    // A page that decides itself whether to go (it may ask first): Escape, Alt+Left and the
    // mouse's back button run `action` instead of closing it.
    static void setLeaveAction(QWidget *page, std::function<void()> action);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _complete(QWidget *page, const QVariant &result);
    // Whether a leave key or button pressed on `receiver` belongs to this navigator's top page.
    bool _leavesTopPage(QObject *receiver) const;
    void _focusTopPage(QWidget *previousFocus);

    QHash<QWidget *, Completion> _completions;
    // Where the focus was when each page was pushed.
    QHash<QWidget *, QPointer<QWidget>> _focusBefore;
};

// The root navigator of the application, when one is mounted.
Navigator *navigatorKey();
void setNavigatorKey(Navigator *navigator);

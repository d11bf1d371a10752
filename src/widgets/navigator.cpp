#include "widgets/navigator.h"

#include "widgets/closest_ancestor.h"

#include <utility>

namespace {
QPointer<Navigator> &rootNavigator()
{
    static QPointer<Navigator> navigator;
    return navigator;
}
} // namespace

Navigator *navigatorKey()
{
    return rootNavigator();
}
void setNavigatorKey(Navigator *navigator)
{
    rootNavigator() = navigator;
}

Navigator::Navigator(QWidget *parent) : QStackedWidget(parent) { }

Navigator::~Navigator()
{
    // The pages go with the base class, after this object's members: their "destroyed" must not
    // reach the completions any more. Pending pushes end with no result.
    for (int i = 0; i < count(); ++i)
        disconnect(widget(i), &QObject::destroyed, this, nullptr);
    const auto pending = std::exchange(_completions, {});
    for (const Completion &completion : pending)
        completion.complete();
}

void Navigator::setRoot(QWidget *page)
{
    while (count() > 0) {
        QWidget *old = widget(0);
        removeWidget(old);
        old->deleteLater();
    }
    addWidget(page);
    setCurrentWidget(page);
}

QCoro::Task<QVariant> Navigator::push(QWidget *page)
{
    Completion completion;
    _completions.insert(page, completion);
    addWidget(page);
    setCurrentWidget(page);
    // A page deleted by someone else completes its push with no result.
    connect(page, &QObject::destroyed, this, [this, page] { _complete(page, QVariant()); });
    co_return co_await completion.wait();
}

void Navigator::_complete(QWidget *page, const QVariant &result)
{
    const Completion completion = _completions.take(page);
    completion.complete(result);
}

void Navigator::pop(const QVariant &result)
{
    if (count() <= 1)
        return;
    QWidget *page = widget(count() - 1);
    removeWidget(page);
    setCurrentIndex(count() - 1);
    disconnect(page, &QObject::destroyed, this, nullptr);
    page->deleteLater();
    _complete(page, result);
}

void Navigator::popPage(QWidget *context, const QVariant &result)
{
    Navigator *navigator = of(context);
    QWidget *page = navigator ? navigator->pageOf(context) : nullptr;
    if (!page)
        return;
    while (navigator->topPage() != page && navigator->count() > 1)
        navigator->pop();
    navigator->pop(result);
}

void Navigator::popUntilFirst()
{
    while (count() > 1)
        pop();
}

QWidget *Navigator::topPage() const
{
    return count() ? widget(count() - 1) : nullptr;
}

QWidget *Navigator::pageOf(QWidget *context) const
{
    for (QWidget *w = context; w; w = w->parentWidget()) {
        if (indexOf(w) > 0)
            return w;
    }
    return nullptr;
}

Navigator *Navigator::of(QWidget *context)
{
    if (auto *navigator = closestAncestor<Navigator>(context))
        return navigator;
    return navigatorKey();
}

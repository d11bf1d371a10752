#include "widgets/navigator.h"

#include "widgets/closest_ancestor.h"
#include "widgets/overlay_host.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include <utility>

namespace {
QPointer<Navigator> &rootNavigator()
{
    static QPointer<Navigator> navigator;
    return navigator;
}

constexpr const char *notLeavableProperty = "tamselNotLeavable";

// What a page leaves with, or runs in place of being left: kept on the page itself so that it
// can be given before the push, one of each kind by its name.
template<typename Function>
class KeptOnPage : public QObject
{
public:
    KeptOnPage(QWidget *page, const QString &name, Function function)
        : QObject(page), function(std::move(function))
    {
        setObjectName(name);
    }

    Function function;
};

using LeaveResult = KeptOnPage<std::function<QVariant()>>;
using LeaveAction = KeptOnPage<std::function<void()>>;
const QString leaveResultName = QStringLiteral("tamselLeaveResult");
const QString leaveActionName = QStringLiteral("tamselLeaveAction");

template<typename Kept>
Kept *keptOn(QWidget *page, const QString &name)
{
    return page ? page->findChild<Kept *>(name, Qt::FindDirectChildrenOnly) : nullptr;
}

template<typename Kept, typename Function>
void keepOn(QWidget *page, const QString &name, Function function)
{
    delete keptOn<Kept>(page, name);
    new Kept(page, name, std::move(function));
}

bool isLeaveKey(const QKeyEvent *key)
{
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    if (key->key() == Qt::Key_Escape && modifiers == Qt::NoModifier)
        return true;
    if (key->key() == Qt::Key_Left && modifiers == Qt::AltModifier)
        return true;
    return key->key() == Qt::Key_Back || key->matches(QKeySequence::Back);
}

// Some desktops bind Back to Backspace too; in a text field it deletes a character instead.
bool isTextEditingKey(QObject *receiver, const QKeyEvent *key)
{
    auto *widget = qobject_cast<QWidget *>(receiver);
    return key->key() == Qt::Key_Backspace && widget
            && widget->testAttribute(Qt::WA_InputMethodEnabled);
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

Navigator::Navigator(QWidget *parent) : QStackedWidget(parent)
{
    // Seen before any widget of a page can keep them to itself (a button takes Alt+Left to move
    // the focus, a text field takes mouse presses of every button).
    qApp->installEventFilter(this);
}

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
    QWidget *previousFocus = QApplication::focusWidget();
    _focusBefore.insert(page, previousFocus);
    addWidget(page);
    setCurrentWidget(page);
    _focusTopPage(nullptr);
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
    const QPointer<QWidget> focusBefore = _focusBefore.take(page);
    removeWidget(page);
    setCurrentIndex(count() - 1);
    disconnect(page, &QObject::destroyed, this, nullptr);
    page->deleteLater();
    _focusTopPage(focusBefore);
    _complete(page, result);
}

void Navigator::_focusTopPage(QWidget *previousFocus)
{
    QWidget *top = topPage();
    if (!top)
        return;
    if (previousFocus && top->isAncestorOf(previousFocus) && previousFocus->isVisible()) {
        previousFocus->setFocus(Qt::OtherFocusReason);
        return;
    }
    // A page that names where its keys go (a focus proxy) gets them there; any other keeps the
    // focus the stack gave it, if any.
    QWidget *focused = QApplication::focusWidget();
    if (!focused || !top->isAncestorOf(focused) || top->focusProxy())
        top->setFocus(Qt::OtherFocusReason);
}

void Navigator::setLeaveResult(QWidget *page, std::function<QVariant()> result)
{
    keepOn<LeaveResult>(page, leaveResultName, std::move(result));
}

void Navigator::setLeaveAction(QWidget *page, std::function<void()> action)
{
    keepOn<LeaveAction>(page, leaveActionName, std::move(action));
}

void Navigator::setLeavable(QWidget *page, bool leavable)
{
    page->setProperty(notLeavableProperty, !leavable);
}

bool Navigator::isLeavable(QWidget *page)
{
    return page && !page->property(notLeavableProperty).toBool();
}

bool Navigator::_leavesTopPage(QObject *receiver) const
{
    auto *widget = qobject_cast<QWidget *>(receiver);
    if (!widget || count() <= 1 || !isVisible() || !isEnabled() || !isLeavable(topPage()))
        return false;
    // A dialog or sheet open over the pages has the keys itself.
    if (auto *host = closestAncestor<OverlayHost>(const_cast<Navigator *>(this));
        host && host->openModalCount() > 0)
        return false;
    // Inside the page, or the window itself when nothing in it has the focus.
    return topPage()->isAncestorOf(widget) || widget == topPage()
            || (widget == window() && !QApplication::focusWidget());
}

bool Navigator::eventFilter(QObject *watched, QEvent *event)
{
    bool leave = false;
    if (event->type() == QEvent::KeyPress)
        leave = isLeaveKey(static_cast<QKeyEvent *>(event))
                && !isTextEditingKey(watched, static_cast<QKeyEvent *>(event));
    else if (event->type() == QEvent::MouseButtonPress)
        leave = static_cast<QMouseEvent *>(event)->button() == Qt::BackButton;
    if (!leave || !_leavesTopPage(watched))
        return QStackedWidget::eventFilter(watched, event);
    if (const LeaveAction *own = keptOn<LeaveAction>(topPage(), leaveActionName)) {
        // Run once the event is done with: the action may close the page.
        QMetaObject::invokeMethod(
                topPage(), [action = own->function] { action(); }, Qt::QueuedConnection);
        return true;
    }
    const LeaveResult *result = keptOn<LeaveResult>(topPage(), leaveResultName);
    pop(result ? result->function() : QVariant());
    return true;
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

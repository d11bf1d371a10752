#include "widgets/overlay_host.h"

#include "widgets/closest_ancestor.h"
#include "widgets/modal_barrier.h"
#include "widgets/navigator.h"

#include <QApplication>
#include <QChildEvent>

#include <algorithm>

namespace {

QPointer<OverlayHost> &rootHost()
{
    static QPointer<OverlayHost> host;
    return host;
}

} // namespace

OverlayHost::OverlayHost(QWidget *parent) : QWidget(parent), _navigator(new Navigator(this))
{
    setObjectName(QStringLiteral("OverlayHost"));
    if (!rootHost())
        rootHost() = this;
    _entries.append({_navigator, Pages, true});
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget *, QWidget *now) { _keepFocusInTopModal(now); });
}

OverlayHost::~OverlayHost()
{
    // The window closes after this object's members are gone; its focus changes must not
    // reach them.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
    if (rootHost() == this)
        rootHost() = nullptr;
}

OverlayHost *OverlayHost::of(QWidget *context)
{
    if (auto *host = closestAncestor<OverlayHost>(context))
        return host;
    return rootHost();
}

void OverlayHost::addToLayer(QWidget *widget, Layer layer, bool fill)
{
    widget->setParent(this);
    _entries.append({widget, layer, fill});
    if (fill)
        widget->setGeometry(rect());
    widget->show();
    _restack();
}

void OverlayHost::_restack()
{
    _entries.erase(std::remove_if(_entries.begin(), _entries.end(),
                                  [](const Entry &e) { return e.widget.isNull(); }),
                   _entries.end());
    std::stable_sort(_entries.begin(), _entries.end(),
                     [](const Entry &a, const Entry &b) { return a.layer < b.layer; });
    for (const Entry &entry : _entries)
        entry.widget->raise();
}

void OverlayHost::_layoutFilling()
{
    for (const Entry &entry : _entries) {
        if (entry.widget && entry.fill)
            entry.widget->setGeometry(rect());
    }
}

void OverlayHost::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _layoutFilling();
}

void OverlayHost::childEvent(QChildEvent *event)
{
    QWidget::childEvent(event);
    // A widget that someone parented here directly would sit above the overlays: keep the order.
    if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildRemoved)
        QMetaObject::invokeMethod(
                this, [this] { _restack(); }, Qt::QueuedConnection);
}

QCoro::Task<QVariant> OverlayHost::showDialog(QWidget *content, bool dismissible)
{
    return _showModal(content, false, dismissible);
}

QCoro::Task<QVariant> OverlayHost::showBottomSheet(QWidget *content, bool dismissible)
{
    return _showModal(content, true, dismissible);
}

QCoro::Task<QVariant> OverlayHost::_showModal(QWidget *content, bool sheet, bool dismissible)
{
    auto *barrier = new ModalBarrier(content,
                                     sheet ? ModalBarrier::Kind::sheet : ModalBarrier::Kind::dialog,
                                     dismissible, this);
    const Completion completion = barrier->completion();
    addToLayer(barrier, Dialogs, true);
    co_return co_await completion.wait();
}

void OverlayHost::closeModal(QWidget *context, const QVariant &result)
{
    if (auto *barrier = closestAncestor<ModalBarrier>(context))
        barrier->close(result);
}

ModalBarrier *OverlayHost::_topModal() const
{
    for (auto entry = _entries.crbegin(); entry != _entries.crend(); ++entry) {
        auto *barrier = qobject_cast<ModalBarrier *>(entry->widget.data());
        if (barrier && barrier->isVisible() && !barrier->isClosing())
            return barrier;
    }
    return nullptr;
}

void OverlayHost::_keepFocusInTopModal(QWidget *focused)
{
    if (!focused || !isAncestorOf(focused))
        return;
    ModalBarrier *top = _topModal();
    if (!top || top->isAncestorOf(focused))
        return;
    // The banner and the call overlays lie above the dialogs and may take the focus.
    for (const Entry &entry : _entries) {
        if (entry.widget && entry.layer > Dialogs && entry.widget->isAncestorOf(focused))
            return;
    }
    // Whatever moved the focus behind the dialog (a page's timer, a click that got through)
    // loses it again, once that change has been delivered.
    const QPointer<ModalBarrier> barrier = top;
    QMetaObject::invokeMethod(
            this,
            [barrier] {
                if (barrier && !barrier->isClosing())
                    barrier->takeFocus();
            },
            Qt::QueuedConnection);
}

int OverlayHost::openModalCount() const
{
    int count = 0;
    for (const Entry &entry : _entries) {
        if (entry.widget && entry.layer == Dialogs && entry.widget->isVisible())
            ++count;
    }
    return count;
}

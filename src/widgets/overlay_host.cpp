/*
 * Holds the window's pages and every overlay above them as children kept in layer order, and opens
 * dialogs and bottom sheets as awaitable tasks. Each overlay is recorded in _entries with its
 * layer and whether it fills the host; _restack raises them in order, and _layoutFilling keeps
 * filling ones at the host's size. A modal is a dimmed barrier holding its content, and its task
 * ends when closeModal or the barrier's destruction completes the barrier's completion. The first
 * host built becomes the fallback returned by of().
 */
#include "widgets/overlay_host.h"

#include "widgets/closest_ancestor.h"
#include "widgets/navigator.h"

#include <QChildEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QPointer<OverlayHost> &rootHost()
{
    static QPointer<OverlayHost> host;
    return host;
}

// The dimmed backdrop of a dialog or sheet; it swallows every click meant for the pages below.
class ModalBarrier : public QWidget
{
public:
    // Takes the content as its own child and shows it; _place sizes it once the barrier is shown
    // or resized.
    ModalBarrier(QWidget *content, bool sheet, QWidget *parent)
        : QWidget(parent), _content(content), _sheet(sheet)
    {
        setObjectName(sheet ? QStringLiteral("BottomSheetRoute") : QStringLiteral("DialogRoute"));
        setAttribute(Qt::WA_NoMousePropagation);
        content->setParent(this);
        content->show();
    }

    // A barrier deleted any other way than through closeModal answers its waiter with no result.
    ~ModalBarrier() override { _completion.complete(); }

    const Completion &completion() const { return _completion; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0, 0, 0, 0x66));
    }
    void resizeEvent(QResizeEvent *) override { _place(); }
    void showEvent(QShowEvent *) override { _place(); }
    // Accepting the press, together with WA_NoMousePropagation, stops every click on the backdrop
    // from reaching anything below.
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }

private:
    void _place()
    {
        if (!_content)
            return;
        const QSize hint = _content->sizeHint().expandedTo(_content->minimumSizeHint());
        if (_sheet) {
            // A sheet spans the full width at the bottom, at most 90% of the height: in a 600px
            // barrier a content wanting 700px gets 540px, starting at y 60.
            const int height = std::min(hint.height(), int(this->height() * 0.9));
            _content->setGeometry(0, this->height() - height, width(), height);
        } else {
            // For an 800x600 barrier and a 200x150 hint: width max(200, 280) = 280, height 150,
            // placed at (260, 225). The 24px margin on each side can shrink a dialog below 280 in
            // a narrow window.
            const int w = std::min(std::max(hint.width(), 280), width() - 48);
            // Wrapped text is as tall as the width it gets, not as its size hint says.
            const int wanted = _content->hasHeightForWidth()
                    ? std::max(_content->heightForWidth(w), hint.height())
                    : hint.height();
            const int h = std::min(wanted, this->height() - 48);
            _content->setGeometry((width() - w) / 2, (this->height() - h) / 2, w, h);
        }
    }

    QPointer<QWidget> _content;
    bool _sheet;
    Completion _completion;
};

} // namespace

OverlayHost::OverlayHost(QWidget *parent) : QWidget(parent), _navigator(new Navigator(this))
{
    setObjectName(QStringLiteral("OverlayHost"));
    // Only the first host becomes the root; later ones do not replace it until it is destroyed.
    if (!rootHost())
        rootHost() = this;
    // The navigator fills the host in the Pages layer, so every overlay of a higher layer goes
    // above it.
    _entries.append({_navigator, Pages, true});
}

OverlayHost::~OverlayHost()
{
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
    // Drops overlays that have been destroyed, then sorts stably so that layers with a greater
    // value end up above and, within a layer, a later overlay stays above an earlier one.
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

QCoro::Task<QVariant> OverlayHost::showDialog(QWidget *content)
{
    return _showModal(content, false);
}

QCoro::Task<QVariant> OverlayHost::showBottomSheet(QWidget *content)
{
    return _showModal(content, true);
}

QCoro::Task<QVariant> OverlayHost::_showModal(QWidget *content, bool sheet)
{
    auto *barrier = new ModalBarrier(content, sheet, this);
    // Taken before addToLayer, while the barrier is known to exist.
    const Completion completion = barrier->completion();
    addToLayer(barrier, Dialogs, true);
    co_return co_await completion.wait();
}

void OverlayHost::closeModal(QWidget *context, const QVariant &result)
{
    auto *barrier = closestAncestor<ModalBarrier>(context);
    if (!barrier)
        return;
    // Hidden at once so that openModalCount, which counts only visible dialogs, drops before the
    // deferred delete; the navigator uses that count to give the keys back to its pages.
    barrier->hide();
    barrier->deleteLater();
    barrier->completion().complete(result);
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

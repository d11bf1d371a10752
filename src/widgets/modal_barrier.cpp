/*
 * Covers its parent with a translucent dark layer holding one content widget, placed as a
 * full-width bottom sheet or a centred dialog. It keeps keys, shortcuts, clicks and Tab focus from
 * reaching the layers behind. The content is reparented into the barrier and re-placed on its
 * layout requests, on resize and on show. close() hides the barrier, schedules its deletion,
 * returns focus to the widget focused at construction and completes the completion with the
 * result.
 */
#include "widgets/modal_barrier.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

ModalBarrier::ModalBarrier(QWidget *content, Kind kind, bool dismissible, QWidget *parent)
    : QWidget(parent),
      _content(content),
      _kind(kind),
      _dismissible(dismissible),
      _returnFocus(QApplication::focusWidget())
{
    setObjectName(kind == Kind::sheet ? QStringLiteral("BottomSheetRoute")
                                      : QStringLiteral("DialogRoute"));
    setAttribute(Qt::WA_NoMousePropagation);
    // The barrier holds the keys itself when its content has nothing that takes them.
    setFocusPolicy(Qt::StrongFocus);
    content->setParent(this);
    content->show();
    content->installEventFilter(this);
}

bool ModalBarrier::eventFilter(QObject *watched, QEvent *event)
{
    // The content posts LayoutRequest when its size hint changes; a hidden barrier is skipped
    // because showEvent places the content anyway.
    if (watched == _content && event->type() == QEvent::LayoutRequest && isVisible())
        _place();
    return QWidget::eventFilter(watched, event);
}

ModalBarrier::~ModalBarrier()
{
    _completion.complete();
}

void ModalBarrier::close(const QVariant &result)
{
    // A second close, such as Escape followed by a click outside before the deferred deletion,
    // returns here, so the result is completed once.
    if (_closing)
        return;
    _closing = true;
    hide();
    deleteLater();
    if (_returnFocus && _returnFocus->isVisible() && _returnFocus->isEnabled())
        _returnFocus->setFocus(Qt::OtherFocusReason);
    _completion.complete(result);
}

QList<QWidget *> ModalBarrier::_tabChain() const
{
    QList<QWidget *> chain;
    // Walks the window's focus chain once around from the barrier, keeping its visible, enabled,
    // Tab-focusable descendants in Tab order.
    for (QWidget *w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
        if (isAncestorOf(w) && w->isVisibleTo(this) && w->isEnabled()
            && (w->focusPolicy() & Qt::TabFocus))
            chain.append(w);
    }
    return chain;
}

void ModalBarrier::takeFocus()
{
    const QList<QWidget *> chain = _tabChain();
    if (chain.isEmpty())
        setFocus(Qt::OtherFocusReason);
    else
        chain.first()->setFocus(Qt::OtherFocusReason);
}

bool ModalBarrier::focusNextPrevChild(bool next)
{
    const QList<QWidget *> chain = _tabChain();
    if (chain.isEmpty()) {
        setFocus(Qt::OtherFocusReason);
        return true;
    }
    const int count = int(chain.size());
    const int current = int(chain.indexOf(QApplication::focusWidget()));
    // Wraps around: with three widgets, Tab from index 2 gives (2+1+3)%3 = 0 and Shift+Tab from 0
    // gives (0-1+3)%3 = 2, while focus outside the chain starts at the first or last.
    const int target =
            current < 0 ? (next ? 0 : count - 1) : (current + (next ? 1 : -1) + count) % count;
    chain.at(target)->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

bool ModalBarrier::event(QEvent *event)
{
    // Shortcuts of the layer behind would fire whatever has the focus: claim every key first.
    if (event->type() == QEvent::ShortcutOverride) {
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

void ModalBarrier::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && _dismissible)
        close();
    // Nothing goes on to the layers behind.
    event->accept();
}

void ModalBarrier::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    // A click counts as outside when there is no content or it misses the content's rectangle;
    // clicks inside are still accepted, so they never reach the parent.
    const bool beside = !_content || !_content->geometry().contains(event->position().toPoint());
    if (beside && _dismissible && event->button() == Qt::LeftButton)
        close();
}

void ModalBarrier::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 0x66));
}

void ModalBarrier::resizeEvent(QResizeEvent *)
{
    _place();
}

void ModalBarrier::showEvent(QShowEvent *)
{
    _place();
    takeFocus();
}

void ModalBarrier::_place()
{
    if (!_content)
        return;
    const QSize hint = _content->sizeHint()
                               .expandedTo(_content->minimumSizeHint())
                               .expandedTo(_content->minimumSize());
    if (_kind == Kind::sheet) {
        const int wanted =
                _content->hasHeightForWidth() ? _content->heightForWidth(width()) : hint.height();
        // A sheet spans the full width, sits on the bottom edge and takes at most 90% of the
        // height: in a 600-pixel window, a 700-pixel content gets 540.
        const int h = std::min(wanted, int(height() * 0.9));
        _content->setGeometry(0, height() - h, width(), h);
        return;
    }
    const int widest = std::min(dialogMaxWidth, width() - 2 * dialogSideInset);
    // A box of a fixed size (a progress box) keeps it and is centred as it is.
    const int w = std::max(
            0,
            std::min({std::max(hint.width(), dialogMinWidth), widest, _content->maximumWidth()}));
    const int wanted = _content->hasHeightForWidth() ? _content->heightForWidth(w) : hint.height();
    // A box taller than the window is cut to it; the dialog scrolls its body inside.
    const int h = std::max(
            0, std::min({wanted, height() - 2 * dialogTopInset, _content->maximumHeight()}));
    // Integer halves centre the box: a 1000-pixel-wide window with w = 560 puts it at x = 220.
    _content->setGeometry((width() - w) / 2, (height() - h) / 2, w, h);
}

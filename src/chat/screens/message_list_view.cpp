/*
 * Shows a `MessageListModel` as a per-pixel scrolled list whose rows vary in height.
 * `EdgeDelegate` wraps the row delegate: it adds edge space above the first row, plus a spinner
 * band while older messages load, and below the last row, and it passes the row delegate only the
 * inner rect. The view tracks whether it is pinned to the end from the scroll bar value and
 * scrolls back to the end after each geometry update, except while an animation runs. `anchor` and
 * `restoreAnchor` keep the top visible row in place across prepends. The `ProgressRing` is
 * positioned over the first row's spinner band whenever the layout, size or scroll position
 * changes.
 */
#include "chat/screens/message_list_view.h"

#include "chat/screens/message_list_model.h"
#include "chat/screens/message_row_delegate.h"
#include "chat/widgets/avatar_image_cache.h"
#include "theme/app_theme.h"
#include "widgets/progress_ring.h"

#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QWheelEvent>

// Hands each row to the row delegate inside the space the view keeps at the list's ends.
class MessageListView::EdgeDelegate : public QAbstractItemDelegate
{
public:
    explicit EdgeDelegate(MessageListView *view) : QAbstractItemDelegate(view), _view(view) { }

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        // Without a row delegate nothing is painted, and `sizeHint` below counts only the edge
        // space.
        if (_view->_rowDelegate)
            _view->_rowDelegate->paint(painter, _inner(option, index), index);
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem measured = option;
        // Measuring at the full viewport width with no height lets the row delegate wrap text to
        // the width actually shown.
        measured.rect = QRect(0, 0, _view->viewport()->width(), 0);
        const int height =
                _view->_rowDelegate ? _view->_rowDelegate->sizeHint(measured, index).height() : 0;
        // For example, a lone row whose delegate asks for 40 while loading more gets 40 +
        // edgeSpace + spinnerRowHeight + edgeSpace, because it is both first and last.
        return QSize(measured.rect.width(),
                     height + _view->_spaceAbove(index.row()) + _view->_spaceBelow(index.row()));
    }

    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override
    {
        return _view->_rowDelegate
                && _view->_rowDelegate->editorEvent(event, model, _inner(option, index), index);
    }

    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override
    {
        return _view->_rowDelegate
                && _view->_rowDelegate->helpEvent(event, view, _inner(option, index), index);
    }

private:
    QStyleOptionViewItem _inner(const QStyleOptionViewItem &option, const QModelIndex &index) const
    {
        QStyleOptionViewItem inner = option;
        // For example, a first row at y 0 with 30 pixels of space above reaches the row delegate
        // with its top at 30, so hit tests and painting share one inner rect.
        inner.rect = option.rect.adjusted(0, _view->_spaceAbove(index.row()), 0,
                                          -_view->_spaceBelow(index.row()));
        return inner;
    }

    MessageListView *_view;
};

MessageListView::MessageListView(MessageListModel *model, QWidget *parent)
    : QListView(parent),
      _model(model),
      _edgeDelegate(new EdgeDelegate(this)),
      _spinner(new ProgressRing(appTheme().navy, 20, viewport()))
{
    setObjectName(QStringLiteral("messageList"));
    setModel(model);
    setItemDelegate(_edgeDelegate);
    setRowDelegate(new MessageRowDelegate(this));
    // Message rows differ in height, so each one is measured on its own.
    setUniformItemSizes(false);
    // Rows are laid out again when the width changes: their text wraps anew.
    setWordWrap(true);
    setResizeMode(QListView::Adjust);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    verticalScrollBar()->setSingleStep(24);
    setStyleSheet(QStringLiteral("QListView { background: %1; border: none; }")
                          .arg(appTheme().beige.name()));
    _spinner->setObjectName(QStringLiteral("olderPageSpinner"));
    _spinner->hide();
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this,
            &MessageListView::_onValueChanged);
    // The first and last rows carry the list's ends: a row that stops being either changes
    // height, and the spinner row sits on the first.
    connect(model, &QAbstractItemModel::modelReset, this, &MessageListView::_placeSpinner);
    // Avatars and thumbnails arrive after their rows were painted.
    connect(&AvatarImageCache::instance(), &AvatarImageCache::finished, viewport(),
            qOverload<>(&QWidget::update));
    viewport()->setMouseTracking(true);
}

void MessageListView::setRowDelegate(QAbstractItemDelegate *delegate)
{
    if (_rowDelegate == delegate)
        return;
    // Only a delegate this view owns is deleted, and only later, so one that is still handling an
    // event is not freed under it.
    if (_rowDelegate && _rowDelegate->parent() == this)
        _rowDelegate->deleteLater();
    _rowDelegate = delegate;
    if (delegate) {
        delegate->setParent(this);
        // Forwarding the row delegate's size changes makes the view measure again through the edge
        // delegate.
        connect(delegate, &QAbstractItemDelegate::sizeHintChanged, _edgeDelegate,
                &QAbstractItemDelegate::sizeHintChanged);
        if (auto *rows = qobject_cast<MessageRowDelegate *>(delegate))
            connect(rows, &MessageRowDelegate::layoutInvalidated, this,
                    [this] { scheduleDelayedItemsLayout(); });
    }
    scheduleDelayedItemsLayout();
}

int MessageListView::_spaceAbove(int row) const
{
    if (row != 0)
        return 0;
    return edgeSpace + (_loadingMore ? spinnerRowHeight : 0);
}

int MessageListView::_spaceBelow(int row) const
{
    // On an empty model rowCount() − 1 is −1, which no row matches.
    return row == _model->rowCount() - 1 ? edgeSpace : 0;
}

void MessageListView::setLoadingMore(bool loading)
{
    if (_loadingMore == loading)
        return;
    _loadingMore = loading;
    // The first row's height includes the spinner band, so the layout must be redone.
    scheduleDelayedItemsLayout();
    _placeSpinner();
}

int MessageListView::offset() const
{
    return verticalScrollBar()->value();
}

int MessageListView::maxOffset()
{
    // Pending layout is flushed first, so the maximum reflects the rows added since the last
    // layout.
    executeDelayedItemsLayout();
    return verticalScrollBar()->maximum();
}

int MessageListView::distanceToEnd()
{
    return maxOffset() - offset();
}

void MessageListView::jumpToEnd()
{
    if (_animation)
        _animation->stop();
    verticalScrollBar()->setValue(maxOffset());
    _pinnedToEnd = true;
}

void MessageListView::animateToEnd(std::chrono::milliseconds duration)
{
    if (_animation)
        _animation->stop();
    const int end = maxOffset();
    // A zero or negative duration, or being at the end already, makes the animation pointless: the
    // view jumps instead.
    if (duration.count() <= 0 || offset() == end) {
        jumpToEnd();
        return;
    }
    auto *animation = new QPropertyAnimation(verticalScrollBar(), "value", this);
    animation->setDuration(int(duration.count()));
    animation->setStartValue(offset());
    animation->setEndValue(end);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    // Rows that arrive meanwhile move the end: the last step goes to wherever it is then.
    connect(animation, &QPropertyAnimation::finished, this, [this] { jumpToEnd(); });
    _animation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

bool MessageListView::isAnimating() const
{
    // While this is true, `_onValueChanged` and `updateGeometries` leave `_pinnedToEnd` untouched,
    // so intermediate values do not unpin the view.
    return _animation && _animation->state() == QAbstractAnimation::Running;
}

MessageListView::Anchor MessageListView::anchor()
{
    executeDelayedItemsLayout();
    if (_model->rowCount() == 0)
        return Anchor();
    // The probe is the top centre of the viewport; if it falls into empty space, row 0 is used.
    QModelIndex first = indexAt(QPoint(viewport()->width() / 2, 0));
    if (!first.isValid())
        first = _model->index(0);
    // The top is relative to the viewport and can be negative for a row that is partly scrolled
    // off.
    return Anchor{first.row(), rowRect(first.row()).top()};
}

void MessageListView::restoreAnchor(const Anchor &anchor, int inserted)
{
    if (anchor.row < 0)
        return;
    // Prepended rows shift indexes: anchor row 2 with 20 inserted becomes row 22.
    const int row = anchor.row + inserted;
    if (row >= _model->rowCount())
        return;
    executeDelayedItemsLayout();
    // If row 22's top now lies at 1200 and the anchor was at −15, the value grows by 1215, which
    // puts the row back at −15.
    verticalScrollBar()->setValue(offset() + rowRect(row).top() - anchor.top);
}

QRect MessageListView::rowRect(int row)
{
    executeDelayedItemsLayout();
    // The rect excludes the edge space, so it matches what the row delegate was given.
    return visualRect(_model->index(row)).adjusted(0, _spaceAbove(row), 0, -_spaceBelow(row));
}

void MessageListView::mouseMoveEvent(QMouseEvent *event)
{
    QListView::mouseMoveEvent(event);
    const QModelIndex index = indexAt(event->position().toPoint());
    auto *rows = qobject_cast<MessageRowDelegate *>(_rowDelegate);
    bool active = false;
    if (rows && index.isValid()) {
        const QRect rect = rowRect(index.row());
        // The row delegate is asked with the cursor position relative to the row's inner top-left.
        active = rows->isActiveAt(index, rect.width(), event->position() - QPointF(rect.topLeft()));
    }
    viewport()->setCursor(active ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void MessageListView::wheelEvent(QWheelEvent *event)
{
    // Read before scrolling: an upward wheel turn at the top moves nothing, so `valueChanged`
    // never fires, and `scrolled` is emitted by hand.
    const bool atTop = offset() == verticalScrollBar()->minimum();
    QListView::wheelEvent(event);
    if (atTop && event->angleDelta().y() > 0)
        Q_EMIT scrolled();
}

void MessageListView::resizeEvent(QResizeEvent *event)
{
    QListView::resizeEvent(event);
    _placeSpinner();
}

void MessageListView::scrollContentsBy(int dx, int dy)
{
    QListView::scrollContentsBy(dx, dy);
    _placeSpinner();
}

void MessageListView::updateGeometries()
{
    QListView::updateGeometries();
    // Content that grew while the view was pinned, such as new rows or a taller last row, is
    // followed to the new end.
    if (_pinnedToEnd && !isAnimating())
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    _placeSpinner();
}

void MessageListView::_onValueChanged(int value)
{
    // Reaching the maximum pins the view; any lower value unpins it.
    if (!isAnimating())
        _pinnedToEnd = value >= verticalScrollBar()->maximum();
    Q_EMIT scrolled();
}

void MessageListView::_placeSpinner()
{
    // An empty list has no first row to hold the spinner.
    const bool shown = _loadingMore && _model->rowCount() > 0;
    _spinner->setVisible(shown);
    if (!shown)
        return;
    // Where the first row begins: its rect may still be the one before the pending layout.
    const QRect first = visualRect(_model->index(0));
    // The spinner is centred horizontally and, vertically, within the band that lies below the top
    // edge space.
    _spinner->move((viewport()->width() - _spinner->width()) / 2,
                   first.top() + edgeSpace + (spinnerRowHeight - _spinner->height()) / 2);
}

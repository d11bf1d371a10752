#include "chat/screens/room_list_view.h"

#include "chat/screens/room_list_delegate.h"
#include "chat/screens/room_list_model.h"

#include <QKeyEvent>

RoomListView::RoomListView(int rowHeight, QWidget *parent)
    : QListView(parent), _model(new RoomListModel(this))
{
    setModel(_model);
    setItemDelegate(new RoomListDelegate(rowHeight, this));
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_Hover);
    viewport()->setCursor(Qt::PointingHandCursor);
    setStyleSheet(QStringLiteral("QListView { background: white; border: none; }"));
    connect(this, &QListView::clicked, this, [this](const QModelIndex &index) {
        if (index.isValid())
            Q_EMIT rowChosen(index.row());
    });
}

void RoomListView::setRows(QList<RoomListRow> rows)
{
    _model->setRows(std::move(rows));
}

QRect RoomListView::rowRect(int row) const
{
    return visualRect(_model->index(row));
}

void RoomListView::keyPressEvent(QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && currentIndex().isValid()) {
        Q_EMIT rowChosen(currentIndex().row());
        return;
    }
    QListView::keyPressEvent(event);
}

void RoomListView::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                               const QList<int> &roles)
{
    // Every row has the same height whatever it shows, so a changed row needs no new layout.
    // The list view would lay every row out again and repaint all those in sight; the item view
    // below it repaints the changed rows only.
    QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
}

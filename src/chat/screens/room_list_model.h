#pragma once

#include "chat/screens/room_list_row.h"

#include <QAbstractListModel>
#include <QList>

// The rows of the room or DM list. A new list that keeps the same rooms tells the view only what
// changed (rows whose content changed, a few rows that moved), so that a refresh repaints those
// rows instead of laying out every row again; any other new list resets the model.
class RoomListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    // More moves than this reset the model instead: a reset lays out the view once.
    static constexpr int maxMoves = 8;

    explicit RoomListModel(QObject *parent = nullptr);

    void setRows(QList<RoomListRow> rows);
    const QList<RoomListRow> &rows() const { return _rows; }
    const RoomListRow &rowAt(int row) const { return _rows.at(row); }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    // The title as the display text; title, newest message and unread count for screen readers.
    QVariant data(const QModelIndex &index, int role) const override;

private:
    bool _sameRooms(const QList<RoomListRow> &rows) const;
    // Moves rows into the order of `rows`; false when that takes more than maxMoves.
    bool _moveInto(const QList<RoomListRow> &rows);
    void _onImageFinished(const QString &url);

    QList<RoomListRow> _rows;
};

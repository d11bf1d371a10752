#pragma once

#include "chat/screens/room_list_row.h"

#include <QListView>

class RoomListModel;

// The room or DM list: rows of one height painted by RoomListDelegate, only those in sight; a
// row whose content changes is painted again alone. A click, Enter or Return on a row chooses it.
class RoomListView : public QListView
{
    Q_OBJECT

public:
    RoomListView(int rowHeight, QWidget *parent = nullptr);

    void setRows(QList<RoomListRow> rows);
    RoomListModel *rowModel() const { return _model; }
    // Where row `row` is painted, in the viewport.
    QRect rowRect(int row) const;

Q_SIGNALS:
    void rowChosen(int row);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                     const QList<int> &roles = QList<int>()) override;

private:
    RoomListModel *_model;
};

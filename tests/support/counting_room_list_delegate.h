/*
 * Lets a test read which rows the room list painted, in paint order, while the painting itself
 * stays the base delegate's.
 */
#pragma once

#include "chat/screens/room_list_delegate.h"

#include <QList>

// The room list's painter, noting each row it paints.
class CountingRoomListDelegate : public RoomListDelegate
{
public:
    using RoomListDelegate::RoomListDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        painted.append(index.row());
        RoomListDelegate::paint(painter, option, index);
    }

    // Mutable because paint() is const.
    mutable QList<int> painted;
};

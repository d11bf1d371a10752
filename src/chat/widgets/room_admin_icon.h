#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

// Outline icons of the room administration and fax pages, drawn like widgets/line_icon.h on a
// 24 x 24 grid so that they look the same on every desktop.
enum class RoomAdminIcon {
    send,
    printer,
    phone,
    moreVertical,
    removeCircle,
    personAdd,
    image,
    document,
    file,
    folderOpen,
    contacts,
};

QPixmap roomAdminIconPixmap(RoomAdminIcon icon, const QColor &color, int size);
QIcon roomAdminIcon(RoomAdminIcon icon, const QColor &color, int size);

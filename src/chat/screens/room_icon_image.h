#pragma once

#include <QPixmap>
#include <QUrl>

#include <qcorotask.h>

// The picture of a room's icon, for the room settings header.
namespace RoomIconImage {

// The image at `url`, asked for as the chat client asks for hub images: only http and https on
// the hub's host are fetched. A null pixmap for any other URL, an answer but 200, bytes that
// are no image, or a network failure.
QCoro::Task<QPixmap> fetch(QUrl url);

} // namespace RoomIconImage

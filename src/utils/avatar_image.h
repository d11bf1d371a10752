#pragma once

#include <QPixmap>
#include <QString>

#include <qcorotask.h>

// The user's profile picture, as the header button and the account screen show it.
namespace AvatarImage {

// The picture at `url`, fetched with the hub login for a hub URL and without it elsewhere; a
// null pixmap when it cannot be loaded (a URL that is no http or https one, any answer but 200,
// bytes that are no image, a network failure).
QCoro::Task<QPixmap> fetch(QString url);

// `source` filled into a circle of `size` points, cropped around its centre.
QPixmap circled(const QPixmap &source, int size);

} // namespace AvatarImage

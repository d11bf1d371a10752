#pragma once

#include <QPixmap>
#include <QString>

#include <qcorotask.h>

// The one loader of pictures the hub names: the user's profile picture (header button, account
// screen), people's and rooms' avatars, a room's icon, images in messages and room files.
namespace AvatarImage {

// The picture at `url`, fetched with the hub login for a hub URL and with a plain request
// (no added headers) elsewhere, within the hub client's time and size bounds. Redirects are
// followed to any web host, a few at most, each hop asked the same way for its own URL: the
// login never goes past the hub. A null pixmap when it cannot be loaded (a URL that is no http
// or https one, any answer but 200, bytes that are no image, a network failure, a redirect
// from https down to http).
QCoro::Task<QPixmap> fetch(QString url);

// `source` filled into a circle of `size` points, cropped around its centre.
QPixmap circled(const QPixmap &source, int size);

} // namespace AvatarImage

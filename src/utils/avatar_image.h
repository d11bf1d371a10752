#pragma once

#include "utils/outside_picture.h"

#include <QPixmap>
#include <QString>

#include <qcorotask.h>

// The one loader of pictures the hub names: the user's profile picture (header button, account
// screen), people's and rooms' avatars, a room's icon, images in messages and room files.
namespace AvatarImage {

// The picture at `url`, fetched with the hub login for a hub URL and with a plain request
// (no added headers) elsewhere, within the hub client's time bounds and no larger than the
// largest file a shown picture needs. Redirects are followed to any web host, a few at most,
// each hop asked the same way for its own URL: the login never goes past the hub. Decoded by
// OutsidePicture within its shown bound, off the window's thread, and kept at `fit`. A null
// pixmap when it cannot be loaded (a URL that is no http or https one, any answer but 200,
// bytes that are no image or that the bound refuses, a network failure, a redirect from https
// down to http).
QCoro::Task<QPixmap>
fetch(QString url, OutsidePicture::Fit fit = OutsidePicture::within(OutsidePicture::shownSide));

// Avatars, room icons and file thumbnails are drawn at most 56 points wide on a display of up
// to three device pixels per point: they are kept just covering that.
constexpr int thumbnailSide = 168;
OutsidePicture::Fit thumbnailFit();

// `source` filled into a circle of `size` points, cropped around its centre.
QPixmap circled(const QPixmap &source, int size);

} // namespace AvatarImage

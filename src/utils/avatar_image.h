#pragma once

#include "utils/decode_queue.h"
#include "utils/outside_picture.h"

#include <QPixmap>
#include <QString>

#include <qcorotask.h>

#include <memory>

// The one loader of pictures the hub names: the user's profile picture (header button, account
// screen), people's and rooms' avatars, a room's icon, images in messages and room files.
namespace AvatarImage {

// A picture as it was loaded, or why not.
struct Picture
{
    // Null when it cannot be shown.
    QPixmap image;
    // Why it was refused (its content: format, size, file, decoding time, unreadable bytes);
    // none for a picture shown and for one that failed to arrive (network, an answer other than
    // 200), which may be asked for again later.
    OutsidePicture::Why why = OutsidePicture::Why::none;
    bool refused() const { return why != OutsidePicture::Why::none; }
};

// The picture at `url`, fetched with the hub login for a hub URL and with a plain request
// (no added headers) elsewhere, within the hub client's time bounds, on the download thread.
// Redirects are followed to any web host, a few at most, each hop asked the same way for its
// own URL: the login never goes past the hub. Its head is judged as it arrives: a picture that
// declares too much is stopped there, and its file may take no more than `kind` allows, lowered
// to what its declared size can need. Decoded by OutsidePicture within its shown bound, off the
// window's thread, in `order`, and kept at `fit`.
//
// A refusal is remembered for the run, for the URL, the kind and what `fit` keeps: the same
// picture is neither fetched nor decoded again (a failure to arrive is not remembered).
QCoro::Task<Picture> load(QString url, OutsidePicture::Kind kind, OutsidePicture::Fit fit,
                          std::shared_ptr<const DecodeQueue::Order> order = {});

// The image alone: a null pixmap when it cannot be loaded (a URL that is no http or https
// one, any answer but 200, bytes that are no image or that the bound refuses, a network
// failure, a redirect from https down to http).
QCoro::Task<QPixmap>
fetch(QString url, OutsidePicture::Fit fit = OutsidePicture::within(OutsidePicture::shownSide),
      OutsidePicture::Kind kind = OutsidePicture::Kind::picture);

// Forgets the refusals remembered (tests).
void forgetRefusals();

// Avatars, room icons and file thumbnails are drawn at most 56 points wide on a display of up
// to three device pixels per point: they are kept just covering that.
constexpr int thumbnailSide = 168;
OutsidePicture::Fit thumbnailFit();

// `source` filled into a circle of `size` points, cropped around its centre.
QPixmap circled(const QPixmap &source, int size);

} // namespace AvatarImage

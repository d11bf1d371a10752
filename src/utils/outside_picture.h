#pragma once

#include "utils/decode_queue.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <QThreadPool>

#include <qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// The one way a picture from outside becomes pixels: pictures the hub hands out (avatars, room
// icons, pictures in messages and room files), pictures a member posted that the user sends as
// a fax, and files the user picks (feedback screenshots, the kiosk's QR code image).
//
// Nothing is decoded before its size is judged. The format is told from the first bytes by the
// loader itself (Qt's own detection tells an XBM by decoding it). The header is read first, and
// the size judged is the one the decoder will allocate, not only what the reader reports: a
// GIF's logical screen as well as its first frame, the picture inside an icon file, a BMP
// stored top-down. A picture is refused when it declares more than `Bounds::pixels`, or when
// what its decoding holds at once (the decoded pixels at the depth the header gives, a 32-bit
// copy where the scaling needs one, a JPEG's coefficients where it is progressive or has
// several scans) would pass `Bounds::bytes`; a JPEG is read at the scale it is kept at, other
// formats decode whole and are scaled after. The decoder reads through a device that runs dry
// once the decoding thread has spent `Bounds::cpu`, so that data that yields nothing (a PNG
// whose image data inflates far past its picture) cannot keep a decoder busy. Formats whose
// cost their header does not tell (SVG: a drawing can be as costly as it likes at any size)
// and formats this loader does not know are refused.
//
// Decoding is no app logic: the work is pure (bytes in, an image out, no object of the app
// touched) and runs on the loader's few worker threads (DecodeQueue), in an order that lets no
// costly picture hold up another, within a memory budget for all of them together, so that the
// window keeps painting and pictures from outside take at most about one bound's memory at once.
// The CPU time a decoding may spend follows the pixels its header declares.
//
// A picture downloaded is judged from its head as its bytes arrive (`judge`): a head that
// declares too much stops the download there, and the whole file may take no more than its
// kind allows, lowered to what a picture of the declared size can need.
class OutsidePicture
{
public:
    struct Bounds
    {
        // The most pixels a picture may declare.
        qint64 pixels;
        // The most memory its decoding may hold at once, the picture kept aside.
        qint64 bytes;
        // The stored orientation (a photo's EXIF tag) applied, the bound judged upright.
        bool upright;
        // The most CPU time of the decoding thread, whatever the picture declares.
        std::chrono::milliseconds cpu;
    };

    // What a picture is for, which bounds its file.
    enum class Kind {
        // A person's avatar or a room's icon.
        avatar,
        // A picture in a message or among a room's files, its thumbnail, the full-screen view.
        picture,
        // A picture the user sends as a fax.
        faxPage,
    };

    // Why a picture was refused, or found unreadable (bytes that hold no picture the decoder
    // reads, with no refusal logged).
    enum class Why { none, format, unknownSize, pixels, memory, file, time, unreadable };

    // 8192 by 8192: past any photo a phone takes and any page a scanner reads at 600 dpi.
    static constexpr qint64 maxPixels = qint64(64) * 1024 * 1024;
    // Pictures shown: chat pictures and thumbnails, avatars, room icons, feedback screenshots,
    // the QR code image. 128 MiB is Qt's own image allocation limit, which is never raised for
    // them (32 Mi pixels at 32 bits: a 6000 by 4000 photo decoded whole fits).
    static constexpr Bounds shown{maxPixels, qint64(128) * 1024 * 1024, false,
                                  std::chrono::milliseconds(3000)};
    // A picture the user sends as a fax: an 8000 by 6000 scan is decoded whole (Qt's limit
    // raised for that one picture), and turned upright as it is meant to be seen.
    static constexpr Bounds faxed{maxPixels, qint64(256) * 1024 * 1024, true,
                                  std::chrono::milliseconds(10'000)};
    // A shown picture is kept at most this large on its longer side: sharp on a full-screen view.
    static constexpr int shownSide = 4096;
    // The largest file a shown picture can need: one at the shown bound stored uncompressed at
    // 32 bits, with room for its header and metadata.
    static constexpr qint64 maxShownFileBytes = shown.bytes + 1024 * 1024;
    // An avatar or icon is drawn at most 56 points wide: a phone's photo taken as it is fits.
    static constexpr qint64 maxAvatarFileBytes = qint64(8) * 1024 * 1024;
    // The largest file a faxed picture can need, as above for the fax's bound.
    static constexpr qint64 maxFaxFileBytes = faxed.bytes + 1024 * 1024;
    // The most a file of `kind` may take.
    static qint64 maxFileBytes(Kind kind);
    // A picture that declares `pixels` needs a file of at most this (twice its pixels at 32 bits,
    // and room for its metadata), for the formats whose file follows their one picture (PNG but
    // an animated one, JPEG, BMP).
    static qint64 fileBytesForPixels(qint64 pixels);

    // The CPU time a decoding may spend: a base and a share for each pixel declared, never more
    // than `bounds.cpu`. A picture that declares little cannot take long.
    static std::chrono::milliseconds cpuFor(qint64 pixels, const Bounds &bounds);
    // The size a picture is kept at, from its upright size; never larger than that.
    using Fit = std::function<QSize(const QSize &upright)>;
    // At most `side` on the longer side.
    static Fit within(int side);
    // Just covering `box` (the caller crops), when the picture is larger.
    static Fit covering(const QSize &box);

    struct Decoded
    {
        // Null when the picture is refused or unreadable.
        QImage image;
        // Why it was refused before decoding (or cut while decoding); empty when it was decoded
        // or unreadable.
        QString refusal;
        Why why = Why::none;
    };

    // What the head of a picture's file tells, before anything is decoded.
    struct Judged
    {
        // Refused, with the reason, as `decode` would refuse it.
        Why why = Why::none;
        QString refusal;
        // The head told enough: judging more of the file tells nothing more.
        bool decided = false;
        // The most the whole file may take.
        qint64 fileBytes = 0;
        // What its decoding holds at once, as far as the head tells (the order of decoding).
        qint64 heldBytes = 0;
    };

    // The picture in `bytes` (its format told from the content) within `bounds`, kept at `fit`,
    // in a format a pixmap takes without converting. Pure and on the calling thread.
    static Decoded decode(const QByteArray &bytes, const Bounds &bounds, const Fit &fit);
    // Judges the first bytes of a file of `kind` (`whole` when they are all of it), as `decode`
    // would: undecided while the head holds too little to tell. Pure, cheap (headers only), on
    // the calling thread.
    static Judged judge(const QByteArray &head, bool whole, Kind kind, const Bounds &bounds,
                        const Fit &fit);
    // Decodes on the loader's workers when its turn comes, delivered to the caller's thread.
    // `heldBytes`, when a judgement of the head gave it already, places it in the order; without
    // it the picture is judged on a worker first.
    static QCoro::Task<Decoded> read(QByteArray bytes, Bounds bounds, Fit fit,
                                     std::shared_ptr<const DecodeQueue::Order> order = {},
                                     std::optional<qint64> heldBytes = std::nullopt);
    // The same, its refusal logged, the image alone.
    static QCoro::Task<QImage> load(QByteArray bytes, Bounds bounds = shown,
                                    Fit fit = within(shownSide));

    // Logs why a picture was refused, as `load` does; on the window's thread.
    static void logRefusal(const QString &refusal);
    // Why a file was refused for passing `limit`.
    static QString fileRefusal(qint64 limit);
    // What a view says of a refused picture, in its place or its tooltip, beside the view's own
    // text for a picture that cannot be shown; empty where there is nothing more to say.
    static QString shownReason(Why why);

    // Whether pictures of `format` (as QImageReader names it) are decoded at all.
    static bool judges(const QByteArray &format);

    // The loader's workers and the order they take pictures in.
    static DecodeQueue &decoders();
    // Their threads. Tests occupy them to see that nothing decodes elsewhere.
    static QThreadPool &workers();
};

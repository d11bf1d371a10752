#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <QThreadPool>

#include <qcorotask.h>

#include <chrono>
#include <functional>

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
// touched) and runs on the loader's one worker thread, one picture at a time, so that the
// window keeps painting and pictures from outside take at most one bound's memory at once.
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
        // The most CPU time of the decoding thread.
        std::chrono::milliseconds cpu;
    };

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
        // Why it was refused before decoding; empty when it was decoded or unreadable.
        QString refusal;
    };

    // The picture in `bytes` (its format told from the content) within `bounds`, kept at `fit`,
    // in a format a pixmap takes without converting. Pure and on the calling thread.
    static Decoded decode(const QByteArray &bytes, const Bounds &bounds, const Fit &fit);
    // The same on the loader's worker thread, delivered to the caller's; a refusal is logged.
    static QCoro::Task<QImage> load(QByteArray bytes, Bounds bounds = shown,
                                    Fit fit = within(shownSide));

    // Logs why a picture was refused, as `load` does; on the window's thread.
    static void logRefusal(const QString &refusal);

    // Whether pictures of `format` (as QImageReader names it) are decoded at all.
    static bool judges(const QByteArray &format);

    // The loader's worker: one thread. Tests occupy it to see that nothing decodes elsewhere.
    static QThreadPool &workers();
};

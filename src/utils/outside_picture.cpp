#include "utils/outside_picture.h"

#include "utils/allocation_limit_raise.h"
#include "utils/debug_logger.h"
#include "utils/thread_cpu_clock.h"

#include <QBuffer>
#include <QImageReader>
#include <QSet>
#include <QtEndian>

#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>

namespace {

constexpr qint64 mebibyte = 1024 * 1024;

// The picture's bytes as the decoder reads them, running dry once the reading thread has spent
// its CPU time: every decoder asks for more data as it goes, and fails when none comes.
class BudgetedBuffer : public QBuffer
{
public:
    BudgetedBuffer(const QByteArray &bytes, std::chrono::milliseconds budget)
        : _start(ThreadCpuClock::now()), _end(_start + budget)
    {
        setData(bytes);
        open(QIODevice::ReadOnly);
    }

    bool ranDry() const { return _ranDry; }
    // Lowers the budget, counted from the start, once the header told what the picture needs.
    void limitTo(std::chrono::milliseconds budget) { _end = std::min(_end, _start + budget); }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        if (_ranDry || ThreadCpuClock::now() > _end) {
            _ranDry = true;
            return -1;
        }
        return QBuffer::readData(data, maxSize);
    }

private:
    std::chrono::nanoseconds _start;
    std::chrono::nanoseconds _end;
    bool _ranDry = false;
};

quint32 littleEndian32(const QByteArray &bytes, qsizetype at)
{
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

quint16 littleEndian16(const QByteArray &bytes, qsizetype at)
{
    return qFromLittleEndian<quint16>(bytes.constData() + at);
}

quint16 bigEndian16(const QByteArray &bytes, qsizetype at)
{
    return qFromBigEndian<quint16>(bytes.constData() + at);
}

const QByteArray &pngMagic()
{
    static const QByteArray magic("\x89PNG\r\n\x1a\n", 8);
    return magic;
}

// A GIF's decoder draws its first frame on the logical screen, unless it finds the screen far
// larger than the frame; the reader reports the screen or the frame by a stricter rule. The
// larger of the two is what may be allocated.
QSize gifCanvas(const QByteArray &bytes, const QSize &reported)
{
    if (bytes.size() < 10)
        return QSize();
    const QSize screen(littleEndian16(bytes, 6), littleEndian16(bytes, 8));
    return QSize(std::max(screen.width(), reported.width()),
                 std::max(screen.height(), reported.height()));
}

// The first picture of an icon or cursor file: the directory's size is one byte a side (0 for
// 256), while the decoder takes a larger size from the bitmap header inside, or decodes an
// embedded PNG at whatever size it declares.
struct IconPicture
{
    QSize size;
    // The bytes of an embedded PNG; empty for a bitmap.
    QByteArray png;
};

std::optional<IconPicture> iconPicture(const QByteArray &bytes)
{
    constexpr qsizetype entryAt = 6;
    if (bytes.size() < entryAt + 16 || littleEndian16(bytes, 4) == 0)
        return std::nullopt;
    const int entryWidth = uchar(bytes.at(entryAt));
    const int entryHeight = uchar(bytes.at(entryAt + 1));
    const qint64 length = littleEndian32(bytes, entryAt + 8);
    const qint64 offset = littleEndian32(bytes, entryAt + 12);
    if (offset + 8 > bytes.size())
        return std::nullopt;
    if (bytes.mid(offset, 8) == pngMagic())
        return IconPicture{QSize(), bytes.mid(offset, std::min(length, bytes.size() - offset))};
    if (offset + 16 > bytes.size())
        return std::nullopt;
    const qint32 bitmapWidth = qint32(littleEndian32(bytes, offset + 4));
    const qint32 bitmapHeight = qint32(littleEndian32(bytes, offset + 8));
    return IconPicture{QSize(entryWidth ? entryWidth : bitmapWidth,
                             entryHeight ? entryHeight : bitmapHeight / 2),
                       QByteArray()};
}

// What a JPEG's frame header tells of its decoding.
struct JpegFrame
{
    QSize size;
    int components = 0;
    // The coefficients of the whole picture, which the decoder holds when the picture is
    // progressive or comes in more than one scan.
    qint64 coefficientBytes = 0;
    bool coefficientsHeld = false;
    // The first scan's header was read: whether the coefficients are held is known.
    bool scanSeen = false;
};

bool isFrameMarker(uchar marker)
{
    return marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
}

bool isProgressiveFrame(uchar marker)
{
    return marker == 0xc2 || marker == 0xc6 || marker == 0xca || marker == 0xce;
}

qint64 coefficientBytesOf(const QByteArray &bytes, qsizetype componentsAt, const JpegFrame &frame)
{
    int maxH = 1;
    int maxV = 1;
    for (int i = 0; i < frame.components; ++i) {
        const uchar sampling = uchar(bytes.at(componentsAt + i * 3 + 1));
        maxH = std::max(maxH, sampling >> 4);
        maxV = std::max(maxV, sampling & 0x0f);
    }
    qint64 total = 0;
    for (int i = 0; i < frame.components; ++i) {
        const uchar sampling = uchar(bytes.at(componentsAt + i * 3 + 1));
        const qint64 h = std::max(1, sampling >> 4);
        const qint64 v = std::max(1, sampling & 0x0f);
        // Blocks of 8 by 8 at the component's own sampling, rounded up to whole units.
        const qint64 across = (frame.size.width() * h + maxH * 8 - 1) / (maxH * 8);
        const qint64 down = (frame.size.height() * v + maxV * 8 - 1) / (maxV * 8);
        total += ((across + h - 1) / h * h) * ((down + v - 1) / v * v) * 64 * 2;
    }
    return total;
}

std::optional<JpegFrame> jpegFrame(const QByteArray &bytes)
{
    if (bytes.size() < 4 || uchar(bytes.at(0)) != 0xff || uchar(bytes.at(1)) != 0xd8)
        return std::nullopt;
    std::optional<JpegFrame> frame;
    bool progressive = false;
    qsizetype at = 2;
    while (at + 1 < bytes.size()) {
        if (uchar(bytes.at(at)) != 0xff) {
            ++at; // bytes between segments, which the decoder skips too
            continue;
        }
        const uchar marker = uchar(bytes.at(at + 1));
        at += 2;
        if (marker == 0xff) {
            --at; // fill before a marker
            continue;
        }
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xd0 && marker <= 0xd8))
            continue;
        if (marker == 0xd9 || at + 2 > bytes.size())
            break;
        const qsizetype length = bigEndian16(bytes, at);
        if (length < 2 || at + length > bytes.size())
            break;
        if (isFrameMarker(marker) && !frame && length >= 8) {
            JpegFrame found;
            found.size = QSize(bigEndian16(bytes, at + 5), bigEndian16(bytes, at + 3));
            found.components = uchar(bytes.at(at + 7));
            if (found.components < 1 || length < 8 + found.components * 3)
                return std::nullopt;
            found.coefficientBytes = coefficientBytesOf(bytes, at + 8, found);
            progressive = isProgressiveFrame(marker);
            frame = found;
        } else if (marker == 0xda) {
            if (frame) {
                const int inScan = length >= 3 ? uchar(bytes.at(at + 2)) : 0;
                frame->coefficientsHeld = progressive || inScan < frame->components;
                frame->scanSeen = true;
            }
            break;
        }
        at += length;
    }
    return frame;
}

// What a PNG's own header declares, read from its first chunk: Qt's reader tells nothing until
// it has every chunk before the image data, which may come late or never.
std::optional<QSize> pngDeclaredSize(const QByteArray &bytes)
{
    if (bytes.size() < 24 || bytes.mid(12, 4) != "IHDR")
        return std::nullopt;
    const quint32 width = qFromBigEndian<quint32>(bytes.constData() + 16);
    const quint32 height = qFromBigEndian<quint32>(bytes.constData() + 20);
    return QSize(int(std::min<quint32>(width, INT_MAX)), int(std::min<quint32>(height, INT_MAX)));
}

// Whether a PNG is animated (an acTL chunk before its image data): its frames follow the first
// picture in the file, which may then be far larger than one picture needs.
bool pngAnimated(const QByteArray &bytes)
{
    qsizetype at = 8;
    while (at + 8 <= bytes.size()) {
        const qint64 length = qFromBigEndian<quint32>(bytes.constData() + at);
        const QByteArrayView type(bytes.constData() + at + 4, 4);
        if (type == "acTL")
            return true;
        if (type == "IDAT")
            return false;
        at += 12 + length;
    }
    return false;
}

// What a BMP's own header declares; Qt's reader tells no size for one it finds too large.
std::optional<QSize> bmpDeclaredSize(const QByteArray &bytes)
{
    if (bytes.size() < 26)
        return std::nullopt;
    const qint32 width = qint32(littleEndian32(bytes, 18));
    const qint32 height = qint32(littleEndian32(bytes, 22));
    if (width <= 0 || height == 0 || height == INT_MIN)
        return std::nullopt;
    return QSize(width, std::abs(height));
}

// The format of a picture, told from its first bytes as Qt's handlers tell it, for the formats
// the loader judges; empty for any other. Qt's own detection is not asked: it hands the bytes
// to every plugin in turn, and it tells an XBM by decoding it whole.
QByteArray sniffedFormat(const QByteArray &bytes)
{
    static const QByteArray iconMagic("\0\0\1\0", 4);
    static const QByteArray cursorMagic("\0\0\2\0", 4);
    if (bytes.startsWith("BM"))
        return "bmp";
    if (bytes.startsWith(pngMagic()))
        return "png";
    if (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a"))
        return "gif";
    if (bytes.startsWith("\xff\xd8\xff"))
        return "jpeg";
    if (bytes.startsWith(iconMagic) || bytes.startsWith(cursorMagic))
        return "ico";
    if (bytes.size() > 2 && bytes.at(0) == 'P' && bytes.at(1) >= '1' && bytes.at(1) <= '6'
        && QByteArrayView(" \t\r\n").contains(bytes.at(2))) {
        static const char *const netpbm[] = {"pbm", "pgm", "ppm"};
        return netpbm[(bytes.at(1) - '1') % 3];
    }
    if (bytes.startsWith("/* XPM */"))
        return "xpm";
    // An XBM is C source: its first line that starts with '#' (within 4 KiB, after comments)
    // defines its width.
    qsizetype at = 0;
    while (at < std::min<qsizetype>(bytes.size(), 4096)) {
        const qsizetype end = bytes.indexOf('\n', at);
        const QByteArrayView line(bytes.constData() + at, (end < 0 ? bytes.size() : end) - at);
        if (line.startsWith('#'))
            return line.startsWith("#define") ? QByteArray("xbm") : QByteArray();
        if (end < 0)
            break;
        at = end + 1;
    }
    return QByteArray();
}

QSize keptFor(const OutsidePicture::Fit &fit, const QSize &upright)
{
    const QSize kept = fit(upright);
    if (kept.isEmpty() || kept.width() > upright.width() || kept.height() > upright.height())
        return upright;
    return kept;
}

qint64 pixelsOf(const QSize &size)
{
    return qint64(size.width()) * size.height();
}

// The size a JPEG's decoder produces when asked for `wanted`: libjpeg scales by M/8 while it
// reads, M the smallest that keeps the picture at least as large as asked.
QSize jpegReadSize(const QSize &stored, const QSize &wanted)
{
    if (wanted == stored)
        return stored;
    const double factor = std::min(double(stored.width()) / wanted.width(),
                                   double(stored.height()) / wanted.height());
    const qint64 eighths = std::clamp(qint64(std::ceil(8 / factor)), qint64(1), qint64(8));
    return QSize(int((stored.width() * eighths + 7) / 8), int((stored.height() * eighths + 7) / 8));
}

QString sizeText(const QSize &size)
{
    return QString::number(size.width()) + QLatin1Char('x') + QString::number(size.height());
}

QString mebibytesText(qint64 bytes)
{
    return QString::number((bytes + mebibyte - 1) / mebibyte) + QStringLiteral(" MiB");
}

// How a picture is read once judged: the size asked of the reader (a JPEG larger than it is
// kept), the memory its decoding holds, and why it is refused when it is.
struct Plan
{
    QSize readSize;
    // What Qt's image allocation limit is checked against: the decoded picture, counted at 32
    // bits a pixel at least.
    qint64 allocationBytes = 0;
    qint64 heldBytes = 0;
    // The pixels the picture declares and the CPU time its decoding may take for them.
    qint64 pixels = 0;
    std::chrono::milliseconds cpu{0};
    QString refusal;
    OutsidePicture::Why why = OutsidePicture::Why::none;
};

QString pixelRefusal(const QByteArray &format, const QSize &stored, qint64 bound)
{
    return QString::fromLatin1(format) + QLatin1Char(' ') + sizeText(stored)
            + QStringLiteral(": 画素数が上限 ") + QString::number(bound)
            + QStringLiteral(" を超えます");
}

int bitsPerPixelOf(QImage::Format format)
{
    if (format == QImage::Format_Invalid)
        return 32;
    return QImage::toPixelFormat(format).bitsPerPixel();
}

Plan plan(QImageReader &reader, const QByteArray &format, const QByteArray &bytes,
          const OutsidePicture::Bounds &bounds, const OutsidePicture::Fit &fit)
{
    using Why = OutsidePicture::Why;
    Plan result;
    if (!OutsidePicture::judges(format)) {
        result.refusal = QStringLiteral("外部の画像として読む形式ではありません");
        result.why = Why::format;
        return result;
    }
    QSize stored = reader.size();
    std::optional<JpegFrame> frame;
    if (format == "bmp") {
        // A picture stored top-down gives a negative height.
        if (stored.width() > 0 && stored.height() < 0)
            stored.setHeight(-stored.height());
    } else if (format == "gif") {
        stored = gifCanvas(bytes, stored);
    } else if (format == "ico") {
        const std::optional<IconPicture> icon = iconPicture(bytes);
        stored = icon ? icon->size : QSize();
    } else if (format == "jpeg") {
        frame = jpegFrame(bytes);
        stored = frame ? frame->size : QSize();
    }
    if (stored.isEmpty()) {
        result.refusal = QString::fromLatin1(format) + QStringLiteral(": 大きさがわかりません");
        result.why = Why::unknownSize;
        return result;
    }
    if (pixelsOf(stored) > bounds.pixels) {
        result.refusal = pixelRefusal(format, stored, bounds.pixels);
        result.why = Why::pixels;
        return result;
    }
    const bool sideways = bounds.upright
            && reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
    const bool turned =
            bounds.upright && reader.transformation() != QImageIOHandler::TransformationNone;
    const QSize upright = sideways ? stored.transposed() : stored;
    const QSize kept = keptFor(fit, upright);
    const QSize keptStored = sideways ? kept.transposed() : kept;
    const bool scaled = kept != upright;
    const qint64 pixels = pixelsOf(stored);
    result.pixels = pixels;
    result.cpu = OutsidePicture::cpuFor(pixels, bounds);
    if (frame) {
        const QSize read = jpegReadSize(stored, keptStored);
        const bool grey = frame->components == 1;
        if (keptStored != stored)
            result.readSize = keptStored;
        result.allocationBytes = pixelsOf(read) * 4;
        result.heldBytes = pixelsOf(read) * (grey ? 1 : 4)
                + (grey && read != keptStored ? pixelsOf(read) * 4 : 0)
                + (frame->coefficientsHeld ? frame->coefficientBytes : 0)
                + (turned ? pixelsOf(keptStored) * 4 : 0);
    } else {
        const int bits = bitsPerPixelOf(reader.imageFormat());
        // A GIF keeps a second canvas for frames that restore what lay below them; an icon
        // holds its mask and the alpha channel made of it beside the picture.
        const qint64 perPixel8 = format == "gif" ? 64 : format == "ico" ? 80 : bits;
        result.allocationBytes = pixels * std::max(bits, 32) / 8;
        result.heldBytes = pixels * perPixel8 / 8 + (scaled && bits < 32 ? pixels * 4 : 0)
                + (turned ? pixels * std::max(bits, 32) / 8 : 0);
    }
    if (result.heldBytes > bounds.bytes) {
        result.refusal = QString::fromLatin1(format) + QLatin1Char(' ') + sizeText(stored)
                + QStringLiteral(": デコードに ") + mebibytesText(result.heldBytes)
                + QStringLiteral(" 要し、上限 ") + mebibytesText(bounds.bytes)
                + QStringLiteral(" を超えます");
        result.why = Why::memory;
    }
    return result;
}

// A format a pixmap takes as it is, and the smooth scaler without a copy.
QImage::Format displayFormat(const QImage &image)
{
    return image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
}

OutsidePicture::Decoded decodeAs(const QByteArray &bytes, const QByteArray &givenFormat,
                                 const OutsidePicture::Bounds &bounds,
                                 const OutsidePicture::Fit &fit)
{
    BudgetedBuffer device(bytes, bounds.cpu);
    const QByteArray format = givenFormat.isEmpty() ? sniffedFormat(bytes) : givenFormat;
    QImageReader reader(&device, format);
    reader.setAutoDetectImageFormat(false);
    reader.setAutoTransform(bounds.upright);
    if (format == "ico") {
        // Qt decodes an icon's embedded PNG apart from this reader and its limits: the PNG is
        // judged and read as the picture it is.
        const std::optional<IconPicture> icon = iconPicture(bytes);
        if (icon && !icon->png.isEmpty())
            return decodeAs(icon->png, "png", bounds, fit);
    }
    const Plan planned = plan(reader, format, bytes, bounds, fit);
    if (!planned.refusal.isEmpty())
        return OutsidePicture::Decoded{QImage(), planned.refusal, planned.why};
    device.limitTo(planned.cpu);
    if (planned.readSize.isValid())
        reader.setScaledSize(planned.readSize);
    QImage image;
    {
        // Only a bound above Qt's own limit raises it, for this picture and as far as it needs.
        std::optional<AllocationLimitRaise> raise;
        const qint64 limit = qint64(QImageReader::allocationLimit()) * mebibyte;
        if (planned.allocationBytes > limit && bounds.bytes > limit)
            raise.emplace(std::min(planned.allocationBytes, bounds.bytes));
        image = reader.read();
    }
    if (device.ranDry())
        return OutsidePicture::Decoded{QImage(),
                                       QStringLiteral("デコードが CPU 時間の上限 ")
                                               + QString::number(planned.cpu.count())
                                               + QStringLiteral(" ms に達しました"),
                                       OutsidePicture::Why::time};
    if (image.isNull())
        return OutsidePicture::Decoded{QImage(), QString(), OutsidePicture::Why::unreadable};
    // A JPEG came at the size asked already (turned upright after); others are scaled here.
    if (!planned.readSize.isValid()) {
        const QSize kept = keptFor(fit, image.size());
        if (kept != image.size()) {
            // In place where the depth stays, so that the scaling copies nothing more.
            image.convertTo(image.depth() > 32 ? QImage::Format_RGBA64_Premultiplied
                                               : displayFormat(image));
            image = image.scaled(kept, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        }
    }
    image.convertTo(displayFormat(image));
    return OutsidePicture::Decoded{image, QString(), OutsidePicture::Why::none};
}

// The first bytes that tell a picture's format: an XBM is told within its first 4 KiB.
constexpr qsizetype sniffedWithin = 4096;

OutsidePicture::Judged refusedBy(OutsidePicture::Why why, const QString &refusal)
{
    OutsidePicture::Judged judged;
    judged.why = why;
    judged.refusal = refusal;
    judged.decided = true;
    return judged;
}

// What a head tells when Qt's reader cannot read its header yet: the size a PNG or a BMP
// declares, judged against the pixel bound, its decoding counted at 32 bits a pixel.
OutsidePicture::Judged judgedFromDeclared(const QByteArray &format, const QByteArray &head,
                                          const OutsidePicture::Bounds &bounds,
                                          OutsidePicture::Judged judged)
{
    const std::optional<QSize> declared = format == "png" ? pngDeclaredSize(head)
            : format == "bmp"                             ? bmpDeclaredSize(head)
                                                          : std::nullopt;
    if (!declared)
        return judged;
    if (pixelsOf(*declared) > bounds.pixels)
        return refusedBy(OutsidePicture::Why::pixels,
                         pixelRefusal(format, *declared, bounds.pixels));
    judged.heldBytes = pixelsOf(*declared) * 4;
    return judged;
}

} // namespace

qint64 OutsidePicture::maxFileBytes(Kind kind)
{
    switch (kind) {
    case Kind::avatar:
        return maxAvatarFileBytes;
    case Kind::picture:
        return maxShownFileBytes;
    case Kind::faxPage:
        return maxFaxFileBytes;
    }
    return maxAvatarFileBytes;
}

qint64 OutsidePicture::fileBytesForPixels(qint64 pixels)
{
    return pixels * 8 + 2 * mebibyte;
}

std::chrono::milliseconds OutsidePicture::cpuFor(qint64 pixels, const Bounds &bounds)
{
    // Far above what a real picture takes on a slow machine: a 6000 by 4000 photo decodes in
    // well under half a second of CPU.
    constexpr qint64 baseMs = 200;
    constexpr qint64 msPerMegapixel = 100;
    const qint64 ms = baseMs + pixels * msPerMegapixel / (1000 * 1000);
    return std::min(bounds.cpu, std::chrono::milliseconds(ms));
}

OutsidePicture::Judged OutsidePicture::judge(const QByteArray &head, bool whole, Kind kind,
                                             const Bounds &bounds, const Fit &fit)
{
    Judged judged;
    judged.fileBytes = maxFileBytes(kind);
    const QByteArray format = sniffedFormat(head);
    if (format.isEmpty()) {
        if (!whole && head.size() < sniffedWithin)
            return judged;
        return refusedBy(Why::format, QStringLiteral("外部の画像として読む形式ではありません"));
    }
    if (format == "ico") {
        // An icon's embedded PNG is judged as the picture it is; the file holds more than it.
        const std::optional<IconPicture> icon = iconPicture(head);
        if (icon && !icon->png.isEmpty()) {
            Judged png = judge(icon->png, whole, kind, bounds, fit);
            png.fileBytes = maxFileBytes(kind);
            return png;
        }
    }
    QBuffer device;
    device.setData(head);
    device.open(QIODevice::ReadOnly);
    QImageReader reader(&device, format);
    reader.setAutoDetectImageFormat(false);
    reader.setAutoTransform(bounds.upright);
    const Plan planned = plan(reader, format, head, bounds, fit);
    if (planned.why == Why::unknownSize) {
        const Judged declared = judgedFromDeclared(format, head, bounds, judged);
        if (whole && declared.why == Why::none)
            return refusedBy(planned.why, planned.refusal);
        return declared;
    }
    if (!planned.refusal.isEmpty())
        return refusedBy(planned.why, planned.refusal);
    judged.heldBytes = planned.heldBytes;
    // A JPEG tells whether its coefficients are held only at its first scan.
    const std::optional<JpegFrame> frame = format == "jpeg" ? jpegFrame(head) : std::nullopt;
    judged.decided = whole || format != "jpeg" || (frame && frame->scanSeen);
    const bool onePicture =
            format == "jpeg" || format == "bmp" || (format == "png" && !pngAnimated(head));
    if (onePicture)
        judged.fileBytes = std::min(judged.fileBytes, fileBytesForPixels(planned.pixels));
    return judged;
}

OutsidePicture::Fit OutsidePicture::within(int side)
{
    return [side](const QSize &upright) {
        if (std::max(upright.width(), upright.height()) <= side)
            return upright;
        return upright.scaled(side, side, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    };
}

OutsidePicture::Fit OutsidePicture::covering(const QSize &box)
{
    return [box](const QSize &upright) {
        if (upright.width() <= box.width() || upright.height() <= box.height())
            return upright;
        return upright.scaled(box, Qt::KeepAspectRatioByExpanding);
    };
}

bool OutsidePicture::judges(const QByteArray &format)
{
    // The formats whose decoding cost their header tells, as the reader names them (a cursor
    // file reads as "ico").
    static const QSet<QByteArray> judged = {"bmp", "png", "gif", "jpeg", "ico",
                                            "pbm", "pgm", "ppm", "xbm",  "xpm"};
    return judged.contains(format);
}

OutsidePicture::Decoded OutsidePicture::decode(const QByteArray &bytes, const Bounds &bounds,
                                               const Fit &fit)
{
    return decodeAs(bytes, QByteArray(), bounds, fit);
}

QCoro::Task<OutsidePicture::Decoded>
OutsidePicture::read(QByteArray bytes, Bounds bounds, Fit fit,
                     std::shared_ptr<const DecodeQueue::Order> order,
                     std::optional<qint64> heldBytes)
{
    if (!heldBytes) {
        // Judging reads headers only: it waits for a worker as the smallest decoding would.
        std::function<qint64()> weigh = [bytes, bounds, fit] {
            return judge(bytes, true, Kind::picture, bounds, fit).heldBytes;
        };
        const qint64 weighed = co_await decoders().run<qint64>(0, order, std::move(weigh));
        heldBytes = weighed;
    }
    std::function<Decoded()> work = [bytes, bounds, fit] { return decode(bytes, bounds, fit); };
    const Decoded decoded = co_await decoders().run<Decoded>(*heldBytes, order, std::move(work));
    co_return decoded;
}

QCoro::Task<QImage> OutsidePicture::load(QByteArray bytes, Bounds bounds, Fit fit)
{
    const Decoded decoded = co_await read(std::move(bytes), bounds, std::move(fit));
    if (!decoded.refusal.isEmpty())
        logRefusal(decoded.refusal);
    co_return decoded.image;
}

QString OutsidePicture::fileRefusal(qint64 limit)
{
    return QStringLiteral("ファイルが上限 ") + mebibytesText(limit) + QStringLiteral(" を超えます");
}

void OutsidePicture::logRefusal(const QString &refusal)
{
    DebugLogger::instance().log(QStringLiteral("OutsidePicture: 画像を読み込みません: ") + refusal);
}

QString OutsidePicture::shownReason(Why why)
{
    switch (why) {
    case Why::none:
        return QString();
    case Why::format:
        return QStringLiteral("この形式の画像（SVG など）は表示しません");
    case Why::unknownSize:
        return QStringLiteral("大きさのわからない画像は表示しません");
    case Why::pixels:
    case Why::memory:
    case Why::file:
        return QStringLiteral("大きすぎる画像は表示しません");
    case Why::time:
        return QStringLiteral("読み込みに時間のかかりすぎる画像は表示しません");
    case Why::unreadable:
        // Nothing more to say than that it could not be read.
        return QString();
    }
    return QString();
}

DecodeQueue &OutsidePicture::decoders()
{
    static DecodeQueue queue(DecodeQueue::threadsForThisMachine());
    return queue;
}

QThreadPool &OutsidePicture::workers()
{
    return decoders().pool();
}

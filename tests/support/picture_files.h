#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QtEndian>

#include <zlib.h>

#include <array>
#include <cstdint>

// Picture files built byte by byte: crafted ones that declare far more than they hold, and
// plain ones as cameras, scanners and phones write them.
namespace PictureFiles {

inline void putLe16(QByteArray &out, quint32 v)
{
    out.append(char(v & 0xff));
    out.append(char((v >> 8) & 0xff));
}
inline void putLe32(QByteArray &out, quint32 v)
{
    putLe16(out, v & 0xffff);
    putLe16(out, v >> 16);
}
inline void putBe32(QByteArray &out, quint32 v)
{
    out.append(char((v >> 24) & 0xff));
    out.append(char((v >> 16) & 0xff));
    out.append(char((v >> 8) & 0xff));
    out.append(char(v & 0xff));
}

// A BMP with a BITMAPINFOHEADER of `width` by `height` at `bits` per pixel, compressed as
// `compression` (0 none, 1 RLE8, 2 RLE4), its palette full, followed by `data`.
inline QByteArray bmp(qint32 width, qint32 height, int bits, int compression,
                      const QByteArray &data)
{
    const int colours = bits <= 8 ? 1 << bits : 0;
    const quint32 offset = 14 + 40 + colours * 4;
    QByteArray out("BM");
    putLe32(out, offset + data.size());
    putLe32(out, 0);
    putLe32(out, offset);
    putLe32(out, 40);
    putLe32(out, quint32(width));
    putLe32(out, quint32(height));
    putLe16(out, 1);
    putLe16(out, bits);
    putLe32(out, compression);
    putLe32(out, data.size());
    putLe32(out, 2835);
    putLe32(out, 2835);
    putLe32(out, colours);
    putLe32(out, 0);
    for (int i = 0; i < colours; ++i)
        putLe32(out, quint32(i * 0x010101 & 0xffffff));
    out.append(data);
    return out;
}

// Run-length data: `runs` runs of 255 pixels, then the end of the picture.
inline QByteArray rleRuns(int runs)
{
    QByteArray data;
    for (int i = 0; i < runs; ++i) {
        data.append(char(0xff));
        data.append(char(0x01));
    }
    data.append(char(0));
    data.append(char(1));
    return data;
}

inline quint32 crc32Of(const QByteArray &bytes)
{
    return quint32(
            ::crc32(0, reinterpret_cast<const Bytef *>(bytes.constData()), uInt(bytes.size())));
}

inline void pngChunk(QByteArray &out, const char *type, const QByteArray &body)
{
    putBe32(out, body.size());
    const QByteArray typed = QByteArray(type, 4) + body;
    out.append(typed);
    putBe32(out, crc32Of(typed));
}

// Zeros for the compressor, never more than this at a time.
inline const QByteArray &megabyteOfZeros()
{
    static const QByteArray zeros(1 << 20, '\0');
    return zeros;
}

// `count` bytes of zeros (at most a megabyte) put through `stream` with `flush`, what comes
// out appended to `out`.
inline void deflateZeros(z_stream &stream, qint64 count, int flush, QByteArray &out)
{
    std::array<char, 1 << 16> chunk;
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(megabyteOfZeros().constData()));
    stream.avail_in = uInt(count);
    do {
        stream.next_out = reinterpret_cast<Bytef *>(chunk.data());
        stream.avail_out = uInt(chunk.size());
        deflate(&stream, flush);
        out.append(chunk.data(), qsizetype(chunk.size() - stream.avail_out));
    } while (stream.avail_out == 0);
}

// `count` zero bytes, deflated as a zlib (or, with `gzip`, a gzip) stream, built in steps so
// that the zeros themselves are never held.
inline QByteArray deflatedZeros(qint64 count, bool gzip = false)
{
    z_stream stream{};
    deflateInit2(&stream, 9, Z_DEFLATED, gzip ? 31 : 15, 9, Z_DEFAULT_STRATEGY);
    QByteArray out;
    qint64 left = count;
    int flush = Z_NO_FLUSH;
    do {
        const qint64 step = std::min<qint64>(left, megabyteOfZeros().size());
        left -= step;
        flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        deflateZeros(stream, step, flush, out);
    } while (flush != Z_FINISH);
    deflateEnd(&stream);
    return out;
}

inline QByteArray deflated(const QByteArray &bytes, bool gzip = false)
{
    z_stream stream{};
    deflateInit2(&stream, 9, Z_DEFLATED, gzip ? 31 : 15, 9, Z_DEFAULT_STRATEGY);
    QByteArray out(qsizetype(deflateBound(&stream, uLong(bytes.size()))), '\0');
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.constData()));
    stream.avail_in = uInt(bytes.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.truncate(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return out;
}

// A PNG of `width` by `height`, 8-bit grey (or `colourType` at `depth`), whose image data
// inflates to `dataBytes` zero bytes; `extra` chunks go before the image data.
inline QByteArray png(quint32 width, quint32 height, qint64 dataBytes, int colourType = 0,
                      int depth = 8, const QByteArray &extra = QByteArray())
{
    QByteArray out("\x89PNG\r\n\x1a\n", 8);
    QByteArray header;
    putBe32(header, width);
    putBe32(header, height);
    header.append(char(depth));
    header.append(char(colourType));
    header.append(3, '\0');
    pngChunk(out, "IHDR", header);
    out.append(extra);
    pngChunk(out, "IDAT", deflatedZeros(dataBytes));
    pngChunk(out, "IEND", QByteArray());
    return out;
}

// A zTXt chunk whose text inflates to `bytes` zero bytes.
inline QByteArray zTxtChunk(qint64 bytes)
{
    QByteArray chunk;
    pngChunk(chunk, "zTXt", QByteArray("Comment\0\0", 9) + deflatedZeros(bytes));
    return chunk;
}

// A GIF whose logical screen is `screenW` by `screenH` holding one frame of `frameW` by
// `frameH` at (`left`, `top`), its image data a few codes.
inline QByteArray gif(int screenW, int screenH, int frameW, int frameH, int left = 0, int top = 0)
{
    QByteArray out("GIF89a");
    putLe16(out, screenW);
    putLe16(out, screenH);
    out.append(char(0x80)); // a global colour table of two entries
    out.append(char(0));
    out.append(char(0));
    out.append(QByteArray("\x00\x00\x00\xff\xff\xff", 6));
    out.append(',');
    putLe16(out, left);
    putLe16(out, top);
    putLe16(out, frameW);
    putLe16(out, frameH);
    out.append(char(0));
    out.append(char(2)); // LZW minimum code size
    out.append(QByteArray("\x02\x4c\x01\x00", 4));
    out.append(';');
    return out;
}

inline QByteArray encoded(const QImage &image, const char *format, bool progressive = false,
                          int quality = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setProgressiveScanWrite(progressive);
    if (quality >= 0)
        writer.setQuality(quality);
    writer.write(image);
    return bytes;
}

// A small JPEG whose frame header is made to declare `width` by `height`.
inline QByteArray jpeg(quint16 width, quint16 height, bool progressive)
{
    QImage small(16, 16, QImage::Format_RGB32);
    small.fill(QColor(90, 140, 200));
    QByteArray bytes = encoded(small, "JPEG", progressive);
    for (qsizetype i = 2; i + 9 < bytes.size(); ++i) {
        const uchar marker = uchar(bytes.at(i + 1));
        if (uchar(bytes.at(i)) == 0xff && (marker == 0xc0 || marker == 0xc2)) {
            bytes[i + 5] = char(height >> 8);
            bytes[i + 6] = char(height & 0xff);
            bytes[i + 7] = char(width >> 8);
            bytes[i + 8] = char(width & 0xff);
            break;
        }
    }
    return bytes;
}

// An icon file (`type` 1) or cursor (`type` 2) of one entry whose directory says `entryW` by
// `entryH` (0 for 256) and whose image is `image` (a PNG, or a BMP info header and pixels).
inline QByteArray icon(int type, int entryW, int entryH, const QByteArray &image)
{
    QByteArray out;
    putLe16(out, 0);
    putLe16(out, type);
    putLe16(out, 1);
    out.append(char(entryW));
    out.append(char(entryH));
    out.append(char(0));
    out.append(char(0));
    putLe16(out, 1);
    putLe16(out, 32);
    putLe32(out, image.size());
    putLe32(out, 22);
    out.append(image);
    return out;
}

// The BMP part of an icon: an info header of `width` by twice `height` (the mask below the
// picture) at 32 bits, and `data`.
inline QByteArray iconBitmap(qint32 width, qint32 height, const QByteArray &data)
{
    QByteArray out;
    putLe32(out, 40);
    putLe32(out, quint32(width));
    putLe32(out, quint32(height * 2));
    putLe16(out, 1);
    putLe16(out, 32);
    putLe32(out, 0);
    putLe32(out, data.size());
    putLe32(out, 0);
    putLe32(out, 0);
    putLe32(out, 0);
    putLe32(out, 0);
    out.append(data);
    return out;
}

// An uncompressed 24-bit BMP of one colour, as a scanner writes it.
inline QByteArray solidBmp(int width, int height, const QColor &color)
{
    const int row = (width * 3 + 3) / 4 * 4;
    QByteArray line(row, '\0');
    for (int x = 0; x < width; ++x) {
        line[x * 3] = char(color.blue());
        line[x * 3 + 1] = char(color.green());
        line[x * 3 + 2] = char(color.red());
    }
    QByteArray pixels;
    pixels.reserve(qsizetype(row) * height);
    for (int y = 0; y < height; ++y)
        pixels.append(line);
    return bmp(width, height, 24, 0, pixels);
}

// A picture of `size` in two colours, the left half and the right half, as a photo of a desk
// might be: what the tests look at is where each colour lands after scaling.
inline QImage halves(const QSize &size, const QColor &left, const QColor &right)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(right);
    QPainter(&image).fillRect(0, 0, size.width() / 2, size.height(), left);
    return image;
}

// A PNG of `width` by `height` (8-bit grey) whose image data goes on inflating far past the
// picture: `units` of 64 MiB of zeros each. Each unit starts the compressor afresh, so one is
// made and then copied.
inline QByteArray pngInflatingPast(quint32 width, quint32 height, int units)
{
    z_stream stream{};
    deflateInit(&stream, 9);
    const auto unit = [&] {
        QByteArray out;
        for (int i = 0; i < 64; ++i)
            deflateZeros(stream, megabyteOfZeros().size(), i == 63 ? Z_FULL_FLUSH : Z_NO_FLUSH,
                         out);
        return out;
    };
    QByteArray data = unit(); // with the stream's header
    const QByteArray again = unit();
    deflateEnd(&stream);
    for (int i = 1; i < units; ++i)
        data.append(again);
    QByteArray out("\x89PNG\r\n\x1a\n", 8);
    QByteArray header;
    putBe32(header, width);
    putBe32(header, height);
    header.append(char(8));
    header.append(4, '\0');
    pngChunk(out, "IHDR", header);
    pngChunk(out, "IDAT", data);
    pngChunk(out, "IEND", QByteArray());
    return out;
}

} // namespace PictureFiles

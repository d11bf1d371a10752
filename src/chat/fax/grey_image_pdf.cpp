/*
 * Writes a one-page PDF around a single grey image. write() first tries greyPngStream, which lifts
 * the compressed IDAT rows of an 8-bit grey, non-interlaced PNG unchanged and describes their PNG
 * row filters in the decode parameters; for any other image, plainStream decodes through QImage
 * and deflates packed grey rows. write() then fits and centres the image on the page and hands
 * five objects to Document in a fixed order that their cross references rely on. Document records
 * each object's byte offset and appends the xref table and trailer.
 */
#include "chat/fax/grey_image_pdf.h"

#include <QImage>
#include <QList>
#include <QtEndian>

#include <algorithm>
#include <optional>
#include <stdexcept>

namespace GreyImagePdf {

namespace {

// The pixels of the image as a Flate stream, with the decode parameters that go with it.
struct ImageStream
{
    int width = 0;
    int height = 0;
    QByteArray data;
    QByteArray decodeParms; // empty: plain rows
};

// Reads four bytes at `at` as a big-endian unsigned number, the byte order PNG uses for lengths
// and sizes; the caller must make sure four bytes are there.
quint32 bigEndian32(const QByteArray &bytes, qsizetype at)
{
    return qFromBigEndian<quint32>(reinterpret_cast<const uchar *>(bytes.constData() + at));
}

// The compressed rows of an 8-bit grey, non-interlaced PNG; none for any other PNG.
std::optional<ImageStream> greyPngStream(const QByteArray &png)
{
    static const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
    if (!png.startsWith(signature))
        return std::nullopt;
    ImageStream stream;
    bool header = false;
    // Chunks start right after the signature; each is a four-byte length, a four-byte type, the
    // data and a four-byte checksum, hence the 12 added to the length.
    qsizetype at = signature.size();
    while (at + 12 <= png.size()) {
        const quint32 length = bigEndian32(png, at);
        const QByteArray type = png.mid(at + 4, 4);
        // A chunk whose stated length runs past the end refuses the whole PNG, so write() falls
        // back to decoding it.
        if (length > quint32(png.size() - at - 12))
            return std::nullopt;
        const QByteArray data = png.mid(at + 8, length);
        if (type == "IHDR") {
            // In the IHDR data, byte 8 is the bit depth, byte 9 the colour type (0 for grey) and
            // byte 12 the interlace method.
            if (length != 13 || data.at(8) != 8 || data.at(9) != 0 || data.at(12) != 0)
                return std::nullopt; // not 8-bit grey, or interlaced
            stream.width = int(bigEndian32(data, 0));
            stream.height = int(bigEndian32(data, 4));
            header = true;
        } else if (type == "IDAT") {
            // Image data may be split over several IDAT chunks; joined in order, they form the one
            // zlib stream that FlateDecode reads.
            stream.data += data;
        } else if (type == "IEND") {
            break;
        }
        at += 12 + length;
    }
    if (!header || stream.data.isEmpty() || stream.width <= 0 || stream.height <= 0)
        return std::nullopt;
    // These parameters tell the PDF reader that each row starts with a PNG filter byte and holds
    // one 8-bit sample per column, so the rows need no re-encoding.
    stream.decodeParms =
            QByteArrayLiteral("<< /Predictor 15 /Colors 1 /BitsPerComponent 8 /Columns ")
            + QByteArray::number(stream.width) + " >>";
    return stream;
}

ImageStream plainStream(const QByteArray &png)
{
    const QImage grey = QImage::fromData(png).convertToFormat(QImage::Format_Grayscale8);
    if (grey.isNull())
        throw std::runtime_error("GreyImagePdf: not an image");
    QByteArray rows;
    rows.reserve(qsizetype(grey.width()) * grey.height());
    for (int y = 0; y < grey.height(); ++y)
        rows.append(reinterpret_cast<const char *>(grey.constScanLine(y)), grey.width());
    ImageStream stream;
    stream.width = grey.width();
    stream.height = grey.height();
    // qCompress puts the length in four bytes before the zlib stream.
    stream.data = qCompress(rows).mid(4);
    return stream;
}

// A number as PDF writes it: up to four decimals, no trailing zeros.
QByteArray number(double value)
{
    // Example: 12.5 gives "12.5000" and then "12.5"; 10 gives "10.0000", then "10." (the loop
    // stops at the point), then "10"; -0.00001 rounds to "-0.0000", ends as "-0" and is written as
    // "0".
    QByteArray text = QByteArray::number(value, 'f', 4);
    while (text.endsWith('0'))
        text.chop(1);
    if (text.endsWith('.'))
        text.chop(1);
    return text == "-0" ? QByteArray("0") : text;
}

// Collects the numbered objects and writes the cross-reference table that points at them.
class Document
{
public:
    Document() { _bytes = QByteArrayLiteral("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n"); }

    void addObject(const QByteArray &dictionary, const QByteArray &stream = QByteArray())
    {
        // Objects are numbered 1, 2, 3… in the order they are added, the number being the count
        // after this append; each offset is the byte position of the object's "N 0 obj" line,
        // which the xref table lists.
        _offsets.append(_bytes.size());
        _bytes += QByteArray::number(_offsets.size()) + " 0 obj\n" + dictionary;
        // A null array, the default, makes a dictionary-only object; any other array, even an
        // empty one, gets a stream section.
        if (!stream.isNull())
            _bytes += "\nstream\n" + stream + "\nendstream";
        _bytes += "\nendobj\n";
    }

    QByteArray finish()
    {
        const qsizetype xref = _bytes.size();
        const QByteArray count = QByteArray::number(_offsets.size() + 1);
        // Entry 0 heads the free list, and /Size counts it too, so five objects give /Size 6; each
        // entry, with its space before the newline, is 20 bytes, and offsets are padded to ten
        // digits.
        _bytes += "xref\n0 " + count + "\n0000000000 65535 f \n";
        for (const qsizetype offset : std::as_const(_offsets))
            _bytes += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
        _bytes += "trailer\n<< /Size " + count + " /Root 1 0 R >>\nstartxref\n"
                + QByteArray::number(xref) + "\n%%EOF\n";
        return _bytes;
    }

private:
    QByteArray _bytes;
    QList<qsizetype> _offsets;
};

} // namespace

QByteArray write(const QSizeF &pageSize, const QByteArray &png)
{
    // Any PNG the grey reader refuses, and any input that is not a PNG at all, goes to
    // plainStream, which throws when QImage cannot read it.
    const std::optional<ImageStream> asItStands = greyPngStream(png);
    const ImageStream stream = asItStands ? *asItStands : plainStream(png);

    // The smaller ratio makes the image fit both ways. Example: a 595 x 842 page and a 1700 x 2200
    // image give min(0.35, 0.3827…) = 0.35, so the image is 595 x 770 points at x 0, y 36.
    const double scale =
            std::min(pageSize.width() / stream.width, pageSize.height() / stream.height);
    const double width = stream.width * scale;
    const double height = stream.height * scale;
    const double x = (pageSize.width() - width) / 2;
    const double y = (pageSize.height() - height) / 2;
    // An image XObject fills the unit square, so the cm matrix scales it to width x height and
    // moves it to x, y; q and Q keep that transform from reaching later drawing.
    const QByteArray content = "q " + number(width) + " 0 0 " + number(height) + ' ' + number(x)
            + ' ' + number(y) + " cm /Im0 Do Q";

    QByteArray imageDictionary = "<< /Type /XObject /Subtype /Image /Width "
            + QByteArray::number(stream.width) + " /Height " + QByteArray::number(stream.height)
            + " /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode";
    if (!stream.decodeParms.isEmpty())
        imageDictionary += " /DecodeParms " + stream.decodeParms;
    imageDictionary += " /Length " + QByteArray::number(stream.data.size()) + " >>";

    Document document;
    // The order of these calls fixes the object numbers 1 to 5 that references such as "2 0 R" and
    // "4 0 R" point at, so reordering them breaks the document.
    document.addObject("<< /Type /Catalog /Pages 2 0 R >>");
    document.addObject("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    document.addObject("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + number(pageSize.width())
                       + ' ' + number(pageSize.height())
                       + "] /Resources << /XObject << /Im0 4 0 R >> >> /Contents 5 0 R >>");
    document.addObject(imageDictionary, stream.data);
    document.addObject("<< /Length " + QByteArray::number(content.size()) + " >>", content);
    return document.finish();
}

} // namespace GreyImagePdf

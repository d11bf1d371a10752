#include "chat/fax/fax_pdf.h"

#include "chat/fax/grey_image_pdf.h"

#include <QBuffer>
#include <QFuture>
#include <QImage>
#include <QImageReader>
#include <QMutex>
#include <QPainter>
#include <QPromise>
#include <QThreadPool>

#include <qcorofuture.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <optional>

namespace {

// The largest picture a fax is made from, decoded: a 128-megapixel photo at 32 bits a pixel.
constexpr qint64 maxDecodedBytes = qint64(512) * 1024 * 1024;

// Qt's image allocation limit raised, for as long as this lives, far enough for one picture of
// `pixels` at `bitsPerPixel` within the fax bound. The limit is one for the whole process:
// conversions running side by side keep it raised until the last of them ends.
class AllocationLimitRaise
{
public:
    AllocationLimitRaise(qint64 pixels, int bitsPerPixel)
    {
        const qint64 needed = pixels * std::max(bitsPerPixel, 32) / 8;
        if (needed > maxDecodedBytes)
            return;
        const int megabytes = int(needed / (1024 * 1024)) + 1;
        const QMutexLocker lock(&_mutex);
        if (_raised++ == 0)
            _before = QImageReader::allocationLimit();
        if (_before > 0 && megabytes > QImageReader::allocationLimit())
            QImageReader::setAllocationLimit(megabytes);
        _active = true;
    }
    ~AllocationLimitRaise()
    {
        if (!_active)
            return;
        const QMutexLocker lock(&_mutex);
        if (--_raised == 0)
            QImageReader::setAllocationLimit(_before);
    }
    AllocationLimitRaise(const AllocationLimitRaise &) = delete;
    AllocationLimitRaise &operator=(const AllocationLimitRaise &) = delete;

private:
    static inline QMutex _mutex;
    static inline int _raised = 0;
    static inline int _before = 0;
    bool _active = false;
};

QImage decodeUpright(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    // No format is named, so the reader tells it from the content.
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    // A phone's photo decoded whole passes Qt's image allocation limit, so a large one is read
    // at the fax bound already. The stored pixels may lie on their side: the bound applies to
    // the upright picture.
    const QSize stored = reader.size();
    std::optional<AllocationLimitRaise> raise;
    if (stored.isValid()) {
        const bool sideways =
                reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
        const QSize upright = sideways ? stored.transposed() : stored;
        const QSize bounded = FaxPdf::boundedSize(upright);
        if (bounded != upright)
            reader.setScaledSize(sideways ? bounded.transposed() : bounded);
        // A reader that cannot scale while reading (BMP, for one) decodes the whole picture
        // before it is scaled.
        if (bounded != upright && !reader.supportsOption(QImageIOHandler::ScaledSize))
            raise.emplace(qint64(stored.width()) * stored.height(),
                          QImage::toPixelFormat(reader.imageFormat()).bitsPerPixel());
    }
    QImage image = reader.read();
    if (image.isNull())
        throw FaxPdfFormatError();
    return image;
}

// Transparent parts show as the white of the paper, as a viewer would show them.
QImage onWhite(const QImage &image)
{
    if (!image.hasAlphaChannel())
        return image;
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    QPainter painter(&flat);
    painter.drawImage(0, 0, image);
    painter.end();
    return flat;
}

struct Converted
{
    QByteArray pdf;
    std::exception_ptr error;
};

} // namespace

QSize FaxPdf::boundedSize(const QSize &size)
{
    const int w = size.width();
    const int h = size.height();
    if (w <= maxWidth && h <= maxHeight)
        return size;
    const double scale = std::min(double(maxWidth) / w, double(maxHeight) / h);
    const int width = std::max(1, int(std::lround(w * scale)));
    const int height = std::max(1, int(std::lround(double(width) * h / w)));
    return QSize(width, height);
}

QByteArray FaxPdf::convert(const QByteArray &imageBytes)
{
    QImage grey = onWhite(decodeUpright(imageBytes)).convertToFormat(QImage::Format_Grayscale8);
    const QSize bounded = boundedSize(grey.size());
    if (bounded != grey.size())
        grey = grey.scaled(bounded, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    grey.save(&buffer, "PNG");
    return GreyImagePdf::write(QSizeF(pageWidth, pageHeight), png);
}

QCoro::Task<QByteArray> FaxPdf::imageBytesToPdf(QByteArray imageBytes)
{
    auto promise = std::make_shared<QPromise<Converted>>();
    QFuture<Converted> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, imageBytes] {
        Converted result;
        try {
            result.pdf = convert(imageBytes);
        } catch (...) {
            result.error = std::current_exception();
        }
        promise->addResult(result);
        promise->finish();
    });
    const Converted converted = co_await future;
    if (converted.error)
        std::rethrow_exception(converted.error);
    co_return converted.pdf;
}

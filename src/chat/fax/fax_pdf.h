#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>

#include <qcorotask.h>

#include <stdexcept>
#include <utility>

// The bytes given to FaxPdf hold no image that the decoder can read.
class FaxPdfFormatError : public std::runtime_error
{
public:
    // `refusal`: why the picture loader refused the picture before decoding it, if it did.
    explicit FaxPdfFormatError(QString refusal = QString())
        : std::runtime_error("画像を読み込めませんでした"), refusal(std::move(refusal))
    { }
    QString refusal;
};

// Turns an image into the one-page document a fax is sent as: upright, grey, at most 1728 by
// 1662 pixels, on an A4 portrait page without margin, as large as fits and centred.
class FaxPdf
{
public:
    static constexpr int maxWidth = 1728;
    static constexpr int maxHeight = 1662;
    // A4 portrait, 210 by 297 mm, in points.
    static constexpr double pageWidth = 595.2756;
    static constexpr double pageHeight = 841.8898;

    // The conversion runs on the picture loader's worker thread, so that a large photo does not
    // hold up the window; the picture is judged by the loader's fax bound before it is decoded.
    // Throws FaxPdfFormatError for bytes that are no readable image or that the bound refuses.
    // Touches no file.
    static QCoro::Task<QByteArray> imageBytesToPdf(QByteArray imageBytes);

    // The conversion itself, on the calling thread.
    static QByteArray convert(const QByteArray &imageBytes);
    // The pixel size after the bound: unchanged inside 1728 by 1662, otherwise scaled down by
    // the tighter limit, width and height each to the nearest whole number.
    static QSize boundedSize(const QSize &size);
};

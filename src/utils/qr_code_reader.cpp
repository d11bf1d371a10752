#include "utils/qr_code_reader.h"

// Results give their text as UTF-8 (std::string) rather than std::wstring.
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

QStringList readQrCodes(const QImage &image)
{
    if (image.isNull())
        return {};
    // One byte of brightness per pixel is all the decoder looks at.
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    const ZXing::ImageView view(grey.constBits(), grey.width(), grey.height(),
                                ZXing::ImageFormat::Lum, int(grey.bytesPerLine()));
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    hints.setTryHarder(true);
    hints.setTryRotate(true);
    QStringList texts;
    for (const ZXing::Result &result : ZXing::ReadBarcodes(view, hints)) {
        if (result.isValid())
            texts.append(QString::fromStdString(result.text()));
    }
    return texts;
}

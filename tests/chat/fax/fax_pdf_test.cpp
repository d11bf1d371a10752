#include "support/log_capture.h"
#include "support/pdf_tools.h"
#include "support/picture_files.h"
#include "support/task_runner.h"
#include "support/test_registry.h"

#include "chat/fax/fax_pdf.h"
#include "utils/user_facing_error.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QRegularExpression>
#include <QTest>

namespace {

QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 95);
    return bytes;
}

QByteArray pngOf(int width, int height, const QColor &color = QColor(40, 90, 200))
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    return encoded(image, "PNG");
}

// A JPEG stored on its side: 80 by 40 pixels, black on the left and white on the right, with
// the EXIF orientation 6 (turn a quarter clockwise to view). Upright it is 40 by 80, black on
// top.
QByteArray sidewaysJpeg()
{
    QImage image(80, 40, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter(&image).fillRect(0, 0, 40, 40, Qt::black);
    const QByteArray jpeg = encoded(image, "JPEG");
    // APP1 "Exif": a big-endian TIFF header and one IFD entry, Orientation (0x0112) = 6.
    const QByteArray tiff = QByteArray("MM\x00\x2a\x00\x00\x00\x08", 8)
            + QByteArray("\x00\x01", 2) // one entry
            + QByteArray("\x01\x12\x00\x03\x00\x00\x00\x01\x00\x06\x00\x00", 12)
            + QByteArray("\x00\x00\x00\x00", 4); // no next IFD
    const QByteArray payload = QByteArray("Exif\x00\x00", 6) + tiff;
    QByteArray length(2, '\0');
    qToBigEndian<quint16>(quint16(payload.size() + 2), length.data());
    return jpeg.left(2) + QByteArray("\xFF\xE1", 2) + length + payload + jpeg.mid(2);
}

QByteArray converted(const QByteArray &imageBytes)
{
    return runTask(FaxPdf::imageBytesToPdf(imageBytes), 60000);
}

bool isDark(const QImage &image, int x, int y)
{
    return qGray(image.pixel(x, y)) < 60;
}

} // namespace

// Images turned into the one page a fax is sent as, read back with the poppler tools.
class FaxPdfTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // One A4 page of exactly 595.2756 by 841.8898 points holding one grey image.
    void writesOneExactA4Page()
    {
        const QByteArray pdf = converted(pngOf(200, 100));
        const PdfTools tools(pdf);

        const QString info = tools.info();
        QVERIFY2(QRegularExpression(QStringLiteral("Pages:\\s+1\\n")).match(info).hasMatch(),
                 qPrintable(info));
        QVERIFY2(QRegularExpression(QStringLiteral("Page size:\\s+595.276 x 841.89 pts \\(A4\\)"))
                         .match(info)
                         .hasMatch(),
                 qPrintable(info));
        QVERIFY(pdf.contains("/MediaBox [0 0 595.2756 841.8898]"));
        // The grey PNG's own compressed rows, with their PNG predictors.
        QVERIFY(pdf.contains("/ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode"
                             " /DecodeParms << /Predictor 15"));
        QCOMPARE(tools.imageCount(), 1);
        const QStringList image = tools.firstImage();
        QCOMPARE(image.value(5), QStringLiteral("gray"));
        QCOMPARE(image.value(7), QStringLiteral("8"));
    }

    // Larger images are bound to 1728 by 1662 pixels by the tighter limit; smaller ones keep
    // their pixels.
    void boundsThePixels_data()
    {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<QSize>("embedded");
        QTest::newRow("at the bound") << QSize(1728, 1662) << QSize(1728, 1662);
        QTest::newRow("one pixel too wide") << QSize(1729, 100) << QSize(1728, 100);
        QTest::newRow("width binds") << QSize(3456, 1000) << QSize(1728, 500);
        QTest::newRow("height binds") << QSize(1000, 3324) << QSize(500, 1662);
        QTest::newRow("small, never enlarged") << QSize(200, 100) << QSize(200, 100);
    }

    void boundsThePixels()
    {
        QFETCH(QSize, source);
        QFETCH(QSize, embedded);
        const QStringList image =
                PdfTools(converted(pngOf(source.width(), source.height()))).firstImage();
        QCOMPARE(QSize(image.value(3).toInt(), image.value(4).toInt()), embedded);
        QCOMPARE(image.value(5), QStringLiteral("gray"));
    }

    // A small landscape picture fills the page's width and sits in the middle of its height.
    void fitsAndCentresThePicture()
    {
        const QImage page = PdfTools(converted(pngOf(200, 100, Qt::black))).rendered();
        QVERIFY(!page.isNull());
        QVERIFY2(qAbs(page.width() - 595) <= 1 && qAbs(page.height() - 842) <= 1,
                 qPrintable(QStringLiteral("%1x%2").arg(page.width()).arg(page.height())));
        // 595.28 points wide makes 297.64 high, from 272.1 to 569.8.
        int top = -1;
        int bottom = -1;
        for (int y = 0; y < page.height(); ++y) {
            if (isDark(page, page.width() / 2, y)) {
                if (top < 0)
                    top = y;
                bottom = y;
            }
        }
        QVERIFY2(qAbs(top - 272) <= 1 && qAbs(bottom - 569) <= 1,
                 qPrintable(QStringLiteral("dark rows %1..%2").arg(top).arg(bottom)));
        QVERIFY(isDark(page, 0, 420) && isDark(page, page.width() - 1, 420));
    }

    void turnsAPhotoUpright()
    {
        const QImage image = PdfTools(converted(sidewaysJpeg())).extractedImage();
        QCOMPARE(image.size(), QSize(40, 80));
        QVERIFY(isDark(image, 20, 10));
        QVERIFY(!isDark(image, 20, 70));
    }

    // A 48-megapixel picture lies past Qt's image allocation limit when decoded whole: a
    // camera's photo is read at the fax bound, a BMP (whose reader cannot scale) whole, and
    // either still gives the one A4 page.
    void convertsALargePhoto_data()
    {
        QTest::addColumn<QByteArray>("format");
        QTest::newRow("JPEG") << QByteArray("JPEG");
        QTest::newRow("BMP") << QByteArray("BMP");
    }

    void convertsALargePhoto()
    {
        QFETCH(QByteArray, format);
        const int limit = QImageReader::allocationLimit();
        QByteArray file;
        {
            QImage photo(8000, 6000, QImage::Format_RGB888);
            photo.fill(QColor(200, 180, 150));
            QPainter(&photo).fillRect(0, 0, 4000, 6000, QColor(20, 30, 60));
            file = encoded(photo, format.constData());
        }
        const PdfTools tools(converted(file));
        // The limit stands as it was for every other picture.
        QCOMPARE(QImageReader::allocationLimit(), limit);
        const QString info = tools.info();
        QVERIFY2(QRegularExpression(QStringLiteral("Pages:\\s+1\\n")).match(info).hasMatch(),
                 qPrintable(info));
        QVERIFY2(info.contains(QStringLiteral("(A4)")), qPrintable(info));
        QCOMPARE(tools.imageCount(), 1);
        const QStringList image = tools.firstImage();
        QCOMPARE(QSize(image.value(3).toInt(), image.value(4).toInt()), QSize(1728, 1296));
        QCOMPARE(image.value(5), QStringLiteral("gray"));
        const QImage pixels = tools.extractedImage();
        QVERIFY(isDark(pixels, 100, 600));
        QVERIFY(!isDark(pixels, 1600, 600));
    }

    // What is transparent shows as the paper's white.
    void putsTransparencyOnWhite()
    {
        QImage clear(30, 30, QImage::Format_ARGB32);
        clear.fill(Qt::transparent);
        const QImage image = PdfTools(converted(encoded(clear, "PNG"))).extractedImage();
        QCOMPARE(qGray(image.pixel(15, 15)), 255);
    }

    // Bytes that are no image and pictures the loader refuses before decoding them (a crafted
    // file declaring far more than the fax's bound) fail with a text that reaches the user as
    // it stands; the loader's reason is logged once.
    void refusesWhatIsNoImage_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        QTest::newRow("text") << QByteArray("会議のメモ\n10時から第2会議室")
                              << QStringLiteral("外部の画像として読む形式ではありません");
        QTest::newRow("a 1,172-byte BMP declaring 11000x11000")
                << PictureFiles::bmp(11000, 11000, 8, 1, PictureFiles::rleRuns(46))
                << QStringLiteral("bmp 11000x11000: 画素数が上限");
        QTest::newRow("a GIF whose screen is 65535 square")
                << PictureFiles::gif(65535, 65535, 1, 1) << QStringLiteral("gif 65535x65535");
    }

    void refusesWhatIsNoImage()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        LogCapture log;
        try {
            converted(bytes);
            QFAIL("the bytes were turned into a PDF");
        } catch (const FaxPdfFormatError &error) {
            QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("画像を読み込めませんでした"));
            QCOMPARE(QStringLiteral("画像を準備できませんでした: ") + userFacingError(error),
                     QStringLiteral("画像を準備できませんでした: 画像を読み込めませんでした"));
        }
        const QStringList refusals =
                log.messages().filter(QRegularExpression(QStringLiteral("^OutsidePicture: ")));
        QCOMPARE(refusals.size(), 1);
        QVERIFY2(refusals.first().startsWith("OutsidePicture: 画像を読み込みません: ")
                         && refusals.first().contains(reason),
                 qPrintable(refusals.first()));
    }
};

TAMSEL_TEST(FaxPdfTest)
#include "fax_pdf_test.moc"

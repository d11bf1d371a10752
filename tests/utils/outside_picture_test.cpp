#include "support/held_thread_pool.h"
#include "support/log_capture.h"
#include "support/loop_stall_probe.h"
#include "support/picture_files.h"
#include "support/resident_memory.h"
#include "support/task_runner.h"
#include "support/test_registry.h"

#include "utils/avatar_image.h"
#include "utils/outside_picture.h"

#include <QImageReader>
#include <QImageWriter>
#include <QSet>
#include <QTest>

#include <cstdio>

using namespace PictureFiles;

namespace {

constexpr long mebibyteKb = 1024;
// What a refused picture may cost: its judging reads a header, and nothing is decoded.
constexpr long refusedPeakKb = 16 * mebibyteKb;
// The longest the window's thread may work without its event loop turning while a picture
// loads, in its own CPU time (which a loaded machine does not stretch). The loop's own turn
// takes well under a millisecond; decoding the large pictures here on that thread would take
// several hundred.
constexpr double stallCpuBoundMs = 100;

struct Loaded
{
    QImage image;
    // The load came back while the loader's worker was held: it ran on this thread.
    bool cameBackWhileWorkerHeld = false;
    long peakKb = 0;
    // The longest this thread went without its event loop turning while the worker loaded: in
    // wall time (a figure; it grows with the machine's load) and in its own CPU time.
    double stallWallMs = 0;
    double stallCpuMs = 0;
};

// Loads `bytes` through the loader while its one worker thread is first held: nothing may come
// back until the worker is let go, so that neither the judging nor the decoding ran on this
// thread. The resident set's peak is measured from the start of the load to its end, the event
// loop's longest stall while the worker judges and decodes.
Loaded loadWithWorkerHeld(const QByteArray &bytes, const OutsidePicture::Bounds &bounds,
                          const OutsidePicture::Fit &fit)
{
    Loaded loaded;
    HeldThreadPool held(OutsidePicture::workers());
    ResidentPeak peak;
    TaskRunnerDetail::Outcome outcome;
    std::optional<QImage> value;
    auto running =
            TaskRunnerDetail::collect(OutsidePicture::load(bytes, bounds, fit), &outcome, &value);
    QTest::qWait(50);
    loaded.cameBackWhileWorkerHeld = outcome.done;
    LoopStallProbe stalls;
    held.release();
    TaskRunnerDetail::wait(outcome, 120'000);
    loaded.peakKb = peak.growthKb();
    loaded.stallWallMs = stalls.longestWallMs();
    loaded.stallCpuMs = stalls.longestCpuMs();
    loaded.image = value.value_or(QImage());
    return loaded;
}

QByteArray pgm(const char *header, int dataBytes)
{
    return QByteArray(header) + QByteArray(dataBytes, '\0');
}

// A picture stored as text, its size put into `text` as %1 and %2.
QByteArray sized(const char *text, int width, int height)
{
    return QString::fromLatin1(text).arg(width).arg(height).toLatin1();
}

QByteArray xbm(int width, int height)
{
    return sized("#define x_width %1\n#define x_height %2\nstatic char x_bits[] = {0x00,0x00};\n",
                 width, height);
}

QByteArray xpm(int width, int height)
{
    return sized("/* XPM */\nstatic char *x[] = {\n\"%1 %2 1 1\",\n\"a c #000000\",\n\"aaaa\"};\n",
                 width, height);
}

QByteArray svg(bool compressed)
{
    const QByteArray drawing("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100000\""
                             " height=\"100000\"><rect width=\"100000\" height=\"100000\""
                             " fill=\"red\"/></svg>");
    return compressed ? deflated(drawing, true) : drawing;
}

// The crafted files: what each declares, what it holds, and what the loader must make of it.
// "format" is the one Qt's plugins read it as; "refusal" is a piece of the reason the loader
// gives (empty: decoded, or unreadable without a reason); an invalid "kept" is the placeholder.
struct CraftedRow
{
    const char *name;
    const char *format;
    std::function<QByteArray()> file;
    const char *refusal;
    QSize kept;
    long peakMb;
};

const char *const pixelRule = "画素数が上限";
const char *const memoryRule = "MiB 要し";
const char *const unknownSize = "大きさがわかりません";
const char *const notRead = "外部の画像として読む形式ではありません";
const char *const cpuRule = "CPU 時間";

const std::vector<CraftedRow> &craftedRows()
{
    static const std::vector<CraftedRow> rows = {
            {"BMP RLE8 11000x11000 in 1,172 bytes", "bmp",
             [] { return bmp(11000, 11000, 8, 1, rleRuns(46)); }, pixelRule, QSize(), 0},
            {"BMP RLE4 11000x11000", "bmp", [] { return bmp(11000, 11000, 4, 2, rleRuns(46)); },
             pixelRule, QSize(), 0},
            {"BMP RLE8 7000x7000 (8 bits, scaled through 32)", "bmp",
             [] { return bmp(7000, 7000, 8, 1, rleRuns(46)); }, memoryRule, QSize(), 0},
            {"BMP RLE8 4000x4000 within the bound", "bmp",
             [] { return bmp(4000, 4000, 8, 1, rleRuns(46)); }, "", QSize(4000, 4000), 100},
            {"BMP 24-bit 30000x30000 (Qt tells no size)", "bmp",
             [] { return bmp(30000, 30000, 24, 0, QByteArray(100, '\0')); }, unknownSize, QSize(),
             0},
            {"BMP 24-bit top-down 3000x3000", "bmp",
             [] { return bmp(3000, -3000, 24, 0, QByteArray(100, '\0')); }, "", QSize(3000, 3000),
             80},
            {"PNG IHDR 100000x100000", "png", [] { return png(100000, 100000, 1000); }, pixelRule,
             QSize(), 0},
            {"PNG deflate bomb 20000x20000 (400 MB in 390 kB)", "png",
             [] { return png(20000, 20000, 20000LL * 20001); }, pixelRule, QSize(), 0},
            {"PNG deflate bomb 7000x7000 grey", "png",
             [] { return png(7000, 7000, 7000LL * 7001); }, memoryRule, QSize(), 0},
            {"PNG deflate bomb 4000x4000 grey within the bound", "png",
             [] { return png(4000, 4000, 4000LL * 4001); }, "", QSize(4000, 4000), 100},
            {"PNG 16-bit RGBA 5000x5000 (8 bytes a pixel)", "png",
             [] { return png(5000, 5000, 5000LL * (5000 * 8 + 1), 6, 16); }, memoryRule, QSize(),
             0},
            {"PNG zTXt bomb (256 MiB of text)", "png",
             [] { return png(1, 1, 2, 0, 8, zTxtChunk(256LL << 20)); }, "", QSize(1, 1), 16},
            {"PNG image data inflating 16 GiB past a 1000x1000 picture", "png",
             [] { return pngInflatingPast(1000, 1000, 256); }, cpuRule, QSize(), 0},
            {"GIF screen 65535x65535, one 1x1 frame (Qt says 1x1)", "gif",
             [] { return gif(65535, 65535, 1, 1); }, pixelRule, QSize(), 0},
            {"GIF screen 0x0, frame 65535x65535", "gif", [] { return gif(0, 0, 65535, 65535); },
             pixelRule, QSize(), 0},
            {"GIF screen 6000x6000, one 1x1 frame (Qt says 1x1)", "gif",
             [] { return gif(6000, 6000, 1, 1); }, memoryRule, QSize(), 0},
            {"GIF frame 65535x65535 on a 1x1 screen", "gif", [] { return gif(1, 1, 65535, 65535); },
             "", QSize(1, 1), 16},
            {"JPEG 65500x65500", "jpeg", [] { return jpeg(65500, 65500, false); }, pixelRule,
             QSize(), 0},
            {"JPEG progressive 65500x65500", "jpeg", [] { return jpeg(65500, 65500, true); },
             pixelRule, QSize(), 0},
            {"JPEG progressive 8000x8000 (its coefficients held)", "jpeg",
             [] { return jpeg(8000, 8000, true); }, memoryRule, QSize(), 0},
            {"ICO bitmap 30000x30000 behind a 256 entry (Qt says 256x256)", "ico",
             [] { return icon(1, 0, 0, iconBitmap(30000, 30000, QByteArray(64, '\0'))); },
             pixelRule, QSize(), 0},
            {"ICO bitmap 6000x6000 behind a 256 entry", "ico",
             [] { return icon(1, 0, 0, iconBitmap(6000, 6000, QByteArray(64, '\0'))); }, memoryRule,
             QSize(), 0},
            {"ICO PNG 20000x20000 behind a 16x16 entry (Qt says 16x16)", "ico",
             [] { return icon(1, 16, 16, png(20000, 20000, 20000LL * 20001)); }, pixelRule, QSize(),
             0},
            {"CUR bitmap 30000x30000 behind a 256 entry", "cur",
             [] { return icon(2, 0, 0, iconBitmap(30000, 30000, QByteArray(64, '\0'))); },
             pixelRule, QSize(), 0},
            {"PBM 60000x60000", "pbm", [] { return pgm("P4\n60000 60000\n", 10); }, unknownSize,
             QSize(), 0},
            {"PGM 8000x8000", "pgm", [] { return pgm("P5\n8000 8000\n255\n", 10); }, memoryRule,
             QSize(), 0},
            {"PPM 60000x60000", "ppm", [] { return pgm("P6\n60000 60000\n255\n", 10); },
             unknownSize, QSize(), 0},
            {"PPM plain 60000x60000", "ppm",
             [] { return QByteArray("P3\n60000 60000\n255\n0 0 0\n"); }, unknownSize, QSize(), 0},
            {"XBM 8000x8000", "xbm", [] { return xbm(8000, 8000); }, memoryRule, QSize(), 0},
            {"XBM 2000x2000 within the bound", "xbm", [] { return xbm(2000, 2000); }, "",
             QSize(2000, 2000), 40},
            {"XPM 60000x60000", "xpm", [] { return xpm(60000, 60000); }, unknownSize, QSize(), 0},
            {"XPM 8000x8000", "xpm", [] { return xpm(8000, 8000); }, memoryRule, QSize(), 0},
            {"SVG 100000x100000", "svg", [] { return svg(false); }, notRead, QSize(), 0},
            {"SVGZ 100000x100000", "svgz", [] { return svg(true); }, notRead, QSize(), 0},
            {"a text file named photo.png", "", [] { return QByteArray("not a picture\n"); },
             notRead, QSize(), 0},
    };
    return rows;
}

// A PNG of `width` by `height` whose first chunks hold `chunks`, its image data a small picture's.
QByteArray pngWith(quint32 width, quint32 height, const QByteArray &chunks)
{
    return png(width, height, 64, 0, 8, chunks);
}

QByteArray textChunk(qint64 bytes)
{
    QByteArray chunk;
    pngChunk(chunk, "tEXt", "Comment" + QByteArray(1, '\0') + QByteArray(bytes, 'x'));
    return chunk;
}

QByteArray animationChunk()
{
    QByteArray control;
    putBe32(control, 2); // frames
    putBe32(control, 0); // plays
    QByteArray chunk;
    pngChunk(chunk, "acTL", control);
    return chunk;
}

} // namespace

// Pictures from outside through the one loader, against Qt's own decoders and the plugins this
// machine has.
class OutsidePictureTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        ResidentPeak::countEveryLargeAllocation();
        QVERIFY2(ResidentPeak().reset(), "the kernel's peak mark cannot be reset");
    }

    // Each crafted file is judged and refused (or decoded within the bound) on the loader's
    // worker: the placeholder, its reason logged, and the memory it cost stays small.
    void craftedFilesStayWithinTheBound_data()
    {
        QTest::addColumn<int>("row");
        for (int i = 0; i < int(craftedRows().size()); ++i)
            QTest::newRow(craftedRows()[i].name) << i;
    }

    void craftedFilesStayWithinTheBound()
    {
        QFETCH(int, row);
        const CraftedRow &crafted = craftedRows()[row];
        const QByteArray file = crafted.file();
        LogCapture log;
        const Loaded loaded = loadWithWorkerHeld(file, OutsidePicture::shown,
                                                 OutsidePicture::within(OutsidePicture::shownSide));
        std::printf("  %-60s %9lld bytes  %-5s peak +%ld kB  stall %.0f ms (cpu %.1f)  %s\n",
                    crafted.name, qlonglong(file.size()), crafted.format, loaded.peakKb,
                    loaded.stallWallMs, loaded.stallCpuMs,
                    loaded.image.isNull() ? "placeholder"
                                          : qPrintable(QStringLiteral("%1x%2")
                                                               .arg(loaded.image.width())
                                                               .arg(loaded.image.height())));
        QVERIFY(!loaded.cameBackWhileWorkerHeld);
        QVERIFY2(loaded.stallCpuMs < stallCpuBoundMs,
                 qPrintable(QString::number(loaded.stallCpuMs)));
        QCOMPARE(loaded.image.size(), crafted.kept.isValid() ? crafted.kept : QSize(0, 0));
        const long bound = crafted.peakMb > 0 ? crafted.peakMb * mebibyteKb : refusedPeakKb;
        QVERIFY2(loaded.peakKb <= bound, qPrintable(QString::number(loaded.peakKb) + " kB"));
        const QStringList lines = log.messages();
        if (*crafted.refusal) {
            QCOMPARE(lines.size(), 1);
            QVERIFY2(lines.first().startsWith("OutsidePicture: 画像を読み込みません: ")
                             && lines.first().contains(QString::fromUtf8(crafted.refusal)),
                     qPrintable(lines.first()));
        } else {
            QVERIFY2(lines.isEmpty(), qPrintable(lines.join('\n')));
        }
    }

    // The head of a file, as a download has it: what declares too much is refused from its
    // first bytes, as its decoding would refuse it; what does not tells how large
    // its whole file may be (what its picture can need, beside the bound of its kind) and is
    // decided once its header has come.
    void judgesAPictureFromItsHead_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("head"); // bytes of it judged; 0: the whole file
        QTest::addColumn<int>("kind"); // OutsidePicture::Kind
        QTest::addColumn<int>("why");  // OutsidePicture::Why
        QTest::addColumn<bool>("decided");
        QTest::addColumn<qint64>("fileBytes"); // 0: the bound of its kind
        constexpr int picture = int(OutsidePicture::Kind::picture);
        constexpr int avatar = int(OutsidePicture::Kind::avatar);
        constexpr int pixels = int(OutsidePicture::Why::pixels);
        constexpr int none = int(OutsidePicture::Why::none);
        QTest::newRow("BMP RLE8 11000x11000, whole") << bmp(11000, 11000, 8, 1, rleRuns(46)) << 0
                                                     << avatar << pixels << true << qint64(0);
        QTest::newRow("BMP 24-bit 30000x30000 (Qt tells no size), 100 bytes")
                << bmp(30000, 30000, 24, 0, QByteArray(100, '\0')) << 100 << picture << pixels
                << true << qint64(0);
        QTest::newRow("PNG deflate bomb 20000x20000, 4 KiB")
                << png(20000, 20000, 20000LL * 20001) << 4096 << picture << pixels << true
                << qint64(0);
        QTest::newRow("PNG 100000x100000 behind 1 MiB of text, 4 KiB")
                << pngWith(100000, 100000, textChunk(1 << 20)) << 4096 << picture << pixels << true
                << qint64(0);
        QTest::newRow("GIF screen 65535x65535")
                << gif(65535, 65535, 1, 1) << 0 << avatar << pixels << true << qint64(0);
        QTest::newRow("JPEG 65500x65500, 4 KiB")
                << jpeg(65500, 65500, false) << 4096 << picture << pixels << true << qint64(0);
        QTest::newRow("ICO with a 20000x20000 PNG, 4 KiB")
                << icon(1, 16, 16, png(20000, 20000, 20000LL * 20001)) << 4096 << avatar << pixels
                << true << qint64(0);
        QTest::newRow("SVG") << svg(false) << 0 << avatar << int(OutsidePicture::Why::format)
                             << true << qint64(0);
        const QByteArray small = encoded(halves(QSize(64, 64), Qt::red, Qt::blue), "PNG");
        QTest::newRow("64x64 PNG padded: its file bound is its picture's")
                << small + QByteArray(1 << 20, 'x') << 65536 << picture << none << true
                << OutsidePicture::fileBytesForPixels(64 * 64);
        QTest::newRow("64x64 animated PNG: frames may follow")
                << pngWith(64, 64, animationChunk()) << 0 << picture << none << true << qint64(0);
        QTest::newRow("64x64 PNG behind 1 MiB of text, 4 KiB: not yet")
                << pngWith(64, 64, textChunk(1 << 20)) << 4096 << avatar << none << false
                << qint64(0);
        const QByteArray photo =
                encoded(halves(QSize(6000, 4000), Qt::red, Qt::blue), "JPEG", true);
        QTest::newRow(
                "6000x4000 progressive JPEG, 64 KiB: past the fax's bound, within a picture's")
                << photo << 65536 << picture << none << true << qint64(0);
        QTest::newRow("a JPEG's first 100 bytes: not yet")
                << photo << 100 << picture << none << false << qint64(0);
        QTest::newRow("the first 100 bytes of what may be an XBM: not yet")
                << QByteArray(100, ' ') << 100 << picture << none << false << qint64(0);
    }

    void judgesAPictureFromItsHead()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, head);
        QFETCH(int, kind);
        QFETCH(int, why);
        QFETCH(bool, decided);
        QFETCH(qint64, fileBytes);
        const OutsidePicture::Kind kindOf = OutsidePicture::Kind(kind);
        const OutsidePicture::Fit fit = AvatarImage::thumbnailFit();
        const OutsidePicture::Judged judged = OutsidePicture::judge(
                head > 0 ? file.left(head) : file, head == 0, kindOf, OutsidePicture::shown, fit);
        QCOMPARE(int(judged.why), why);
        QCOMPARE(judged.decided, decided);
        if (why != int(OutsidePicture::Why::none)) {
            // Refused as the whole file's decoding would refuse it.
            QVERIFY(!judged.refusal.isEmpty());
            QVERIFY(OutsidePicture::decode(file, OutsidePicture::shown, fit).image.isNull());
            return;
        }
        QCOMPARE(judged.fileBytes,
                 fileBytes > 0 ? fileBytes : OutsidePicture::maxFileBytes(kindOf));
        QCOMPARE(OutsidePicture::maxFileBytes(OutsidePicture::Kind::avatar), 8 << 20);
    }

    // The CPU time a decoding may take follows the pixels declared, within the bound of its use.
    void theDecodingTimeFollowsThePixelsDeclared()
    {
        using std::chrono::milliseconds;
        QCOMPARE(OutsidePicture::cpuFor(64 * 64, OutsidePicture::shown), milliseconds(200));
        QCOMPARE(OutsidePicture::cpuFor(1000 * 1000, OutsidePicture::shown), milliseconds(300));
        QCOMPARE(OutsidePicture::cpuFor(6000 * 4000, OutsidePicture::shown), milliseconds(2600));
        QCOMPARE(OutsidePicture::cpuFor(8000 * 6000, OutsidePicture::shown), milliseconds(3000));
        QCOMPARE(OutsidePicture::cpuFor(8000 * 6000, OutsidePicture::faxed), milliseconds(5000));
    }

    // Every format the installed image plugins read has its crafted row, or is refused
    // outright (a format whose cost the loader cannot judge from its header).
    void everyReadableFormatIsCovered()
    {
        QSet<QByteArray> crafted;
        for (const CraftedRow &row : craftedRows())
            crafted.insert(row.format);
        QStringList uncovered;
        for (const QByteArray &listed : QImageReader::supportedImageFormats()) {
            const QByteArray format = listed == "jpg" ? QByteArray("jpeg") : listed;
            if (crafted.contains(format))
                continue;
            QVERIFY2(!OutsidePicture::judges(format), format.constData());
            // A format no row crafts: one written here is refused without decoding.
            if (!QImageWriter::supportedImageFormats().contains(listed)) {
                uncovered.append(QString::fromLatin1(listed));
                continue;
            }
            const QByteArray file = encoded(halves(QSize(64, 64), Qt::red, Qt::blue), listed);
            const OutsidePicture::Decoded decoded = OutsidePicture::decode(
                    file, OutsidePicture::shown, OutsidePicture::within(OutsidePicture::shownSide));
            QVERIFY(decoded.image.isNull());
            QVERIFY2(decoded.refusal.contains(QString::fromUtf8(notRead)),
                     qPrintable(decoded.refusal));
        }
        QVERIFY2(uncovered.isEmpty(), qPrintable("no crafted file of " + uncovered.join(", ")));
    }

    // A picture Qt writes in each format the loader judges is told apart by its first bytes and
    // read as it was written.
    void readsEachJudgedFormatAsQtWritesIt_data()
    {
        QTest::addColumn<QByteArray>("format");
        for (const QByteArray &format : QImageWriter::supportedImageFormats()) {
            const QByteArray readAs = format == "jpg" ? "jpeg" : format == "cur" ? "ico" : format;
            if (OutsidePicture::judges(readAs))
                QTest::newRow(format.constData()) << format;
        }
    }

    void readsEachJudgedFormatAsQtWritesIt()
    {
        QFETCH(QByteArray, format);
        const QByteArray file = encoded(halves(QSize(64, 48), Qt::black, Qt::white), format);
        const OutsidePicture::Decoded decoded = OutsidePicture::decode(
                file, OutsidePicture::shown, OutsidePicture::within(OutsidePicture::shownSide));
        QVERIFY2(decoded.refusal.isEmpty(), qPrintable(decoded.refusal));
        QCOMPARE(decoded.image.size(), QSize(64, 48));
        QVERIFY(qGray(decoded.image.pixel(8, 24)) < 40);
        QVERIFY(qGray(decoded.image.pixel(56, 24)) > 215);
    }

    // The large pictures people really send: shown at the loader's size (a thumbnail at its
    // own), and a scan faxed within the fax's larger bound, each costing what its bound says.
    void largeLegitimatePictures_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("use"); // "shown", "thumbnail" or "faxed"
        QTest::addColumn<QSize>("kept");  // invalid: refused
        QTest::addColumn<int>("peakMb");
        const QSize photoSize(6000, 4000);
        const QImage photo = halves(photoSize, QColor(200, 40, 40), QColor(40, 40, 200));
        QTest::newRow("6000x4000 JPEG shown")
                << encoded(photo, "JPEG") << "shown" << QSize(4096, 2730) << 160;
        QTest::newRow("6000x4000 progressive JPEG shown")
                << encoded(photo, "JPEG", true) << "shown" << QSize(4096, 2730) << 200;
        QTest::newRow("6000x4000 PNG shown")
                << encoded(photo, "PNG") << "shown" << QSize(4096, 2730) << 200;
        QTest::newRow("6000x4000 BMP shown")
                << solidBmp(6000, 4000, QColor(200, 40, 40)) << "shown" << QSize(4096, 2730) << 200;
        QTest::newRow("6000x4000 JPEG as a thumbnail")
                << encoded(photo, "JPEG") << "thumbnail" << QSize(252, 168) << 16;
        const QImage large = halves(QSize(8000, 6000), QColor(200, 40, 40), QColor(40, 40, 200));
        QTest::newRow("8000x6000 JPEG shown")
                << encoded(large, "JPEG") << "shown" << QSize(4096, 3072) << 160;
        const QByteArray scan = solidBmp(8000, 6000, QColor(200, 40, 40));
        QTest::newRow("8000x6000 BMP faxed") << scan << "faxed" << QSize(1728, 1296) << 280;
        QTest::newRow("8000x6000 BMP shown: past the shown bound")
                << scan << "shown" << QSize() << 16;
    }

    void largeLegitimatePictures()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, use);
        QFETCH(QSize, kept);
        QFETCH(int, peakMb);
        const OutsidePicture::Bounds bounds =
                use == "faxed" ? OutsidePicture::faxed : OutsidePicture::shown;
        const OutsidePicture::Fit fit = use == "faxed" ? OutsidePicture::within(1728)
                : use == "thumbnail"                   ? AvatarImage::thumbnailFit()
                                     : OutsidePicture::within(OutsidePicture::shownSide);
        const int limit = QImageReader::allocationLimit();
        const Loaded loaded = loadWithWorkerHeld(file, bounds, fit);
        std::printf("  %-60s peak +%ld kB  stall %.0f ms (cpu %.1f)\n", QTest::currentDataTag(),
                    loaded.peakKb, loaded.stallWallMs, loaded.stallCpuMs);
        QVERIFY(!loaded.cameBackWhileWorkerHeld);
        QVERIFY2(loaded.stallCpuMs < stallCpuBoundMs,
                 qPrintable(QString::number(loaded.stallCpuMs)));
        QCOMPARE(QImageReader::allocationLimit(), limit);
        QCOMPARE(loaded.image.size(), kept.isValid() ? kept : QSize(0, 0));
        QVERIFY2(loaded.peakKb <= peakMb * mebibyteKb,
                 qPrintable(QString::number(loaded.peakKb) + " kB"));
        if (loaded.image.isNull())
            return;
        const auto near = [](QColor shown, QColor expected) {
            return std::abs(shown.red() - expected.red()) < 12
                    && std::abs(shown.green() - expected.green()) < 12
                    && std::abs(shown.blue() - expected.blue()) < 12;
        };
        const int y = loaded.image.height() / 2;
        QVERIFY(near(loaded.image.pixelColor(loaded.image.width() / 4, y), QColor(200, 40, 40)));
        if (!file.startsWith("BM"))
            QVERIFY(near(loaded.image.pixelColor(loaded.image.width() * 3 / 4, y),
                         QColor(40, 40, 200)));
    }
};

TAMSEL_TEST(OutsidePictureTest)

#include "outside_picture_test.moc"

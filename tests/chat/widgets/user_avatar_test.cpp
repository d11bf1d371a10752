#include "support/hub_account_fixture.h"
#include "support/picture_files.h"
#include "support/resident_memory.h"
#include "support/task_runner.h"
#include "support/test_images.h"
#include "support/test_registry.h"

#include "auth/auth_service.h"
#include "chat/widgets/avatar_image_cache.h"
#include "chat/widgets/avatar_palette.h"
#include "chat/widgets/user_avatar.h"
#include "utils/avatar_image.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

const QColor disc(0xE8, 0x39, 0x29);
const QColor ink(Qt::white);
const QString avatarPath = QStringLiteral("/api/profile/avatar/3");

// A valid picture followed by padding up to `length` bytes, as announced: the picture again and
// again, written as fast as the client takes it, so that the hub never holds it.
FakeHub::Response padded(const QByteArray &picture, qint64 length)
{
    FakeHub::Response response = FakeHub::Response::raw(200, picture, "image/png");
    response.endless = true;
    response.streamedLength = length;
    return response;
}

// A 64 by 64 PNG whose image data cannot be inflated: judged, then unreadable.
QByteArray brokenPng()
{
    QByteArray out("\x89PNG\r\n\x1a\n", 8);
    QByteArray header;
    PictureFiles::putBe32(header, 64);
    PictureFiles::putBe32(header, 64);
    header.append(char(8));
    header.append(4, '\0');
    PictureFiles::pngChunk(out, "IHDR", header);
    PictureFiles::pngChunk(out, "IDAT", QByteArray(64, 'x'));
    PictureFiles::pngChunk(out, "IEND", QByteArray());
    return out;
}

// A 3000 by 3000 PNG whose image data inflates 4 GiB past its picture (4 MB of file): within
// every bound but the decoding's CPU time, which it spends whole.
const QByteArray &costlyPng()
{
    static const QByteArray file = PictureFiles::pngInflatingPast(3000, 3000, 64);
    return file;
}
} // namespace

Q_DECLARE_METATYPE(FakeHub::Response)

// The round picture of a person: its initial, its size, and what it loads (only web images,
// once).
class UserAvatarTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<HubAccountFixture> _fixture;

    FakeHub &hub() const { return _fixture->hub; }
    QString hubUrl(const QString &path) const { return hub().baseUrl() + path; }

    static std::unique_ptr<UserAvatar> avatar(const QString &name,
                                              const std::optional<QString> &url, qreal radius = 14)
    {
        auto avatar = std::make_unique<UserAvatar>(name, url, radius, disc, ink);
        avatar->show();
        return avatar;
    }

    // Loads a hub picture through another avatar, so that whatever an avatar under test would
    // have sent has reached the hub by the time it is back.
    void loadAnotherPicture()
    {
        hub().setDefault("GET", "/api/profile/avatar/99",
                         FakeHub::Response::raw(200, solidPng(Qt::blue), "image/png"));
        auto probe = avatar(QStringLiteral("佐藤"), hubUrl("/api/profile/avatar/99"));
        QTRY_COMPARE(probe->shows(), UserAvatar::Shows::image);
    }

private Q_SLOTS:
    void init()
    {
        _fixture = std::make_unique<HubAccountFixture>();
        AvatarImageCache::instance().clear();
    }

    void cleanup() { _fixture.reset(); }

    void picksThePaletteColourById_data()
    {
        QTest::addColumn<qint64>("id");
        QTest::addColumn<QString>("color");

        QTest::newRow("0") << qint64(0) << "#ffadad";
        QTest::newRow("5") << qint64(5) << "#bdb2ff";
        QTest::newRow("7") << qint64(7) << "#ffd6a5";
        QTest::newRow("-1, never a negative index") << qint64(-1) << "#bdb2ff";
        QTest::newRow("-6") << qint64(-6) << "#ffadad";
        QTest::newRow("-7") << qint64(-7) << "#bdb2ff";
        QTest::newRow("beyond 32 bits") << qint64(0x100000003) << "#ffd6a5";
    }

    void picksThePaletteColourById()
    {
        QFETCH(qint64, id);
        QFETCH(QString, color);
        QCOMPARE(AvatarPalette::colorFor(id).name(), color);
    }

    void showsTheFirstCharacterOfTheName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("initial");

        QTest::newRow("empty") << ""
                               << "?";
        QTest::newRow("kanji") << "山田 太郎"
                               << "山";
        QTest::newRow("lower-case Latin stays lower case") << "taro"
                                                           << "t";
        QTest::newRow("an emoji stays whole") << "😀チーム"
                                              << "😀";
        QTest::newRow("a rare kanji outside the BMP stays whole") << "𠮷野家"
                                                                  << "𠮷";
        QTest::newRow("an emoji with a skin tone gives its first code point") << "👍🏽了解"
                                                                              << "👍";
    }

    void showsTheFirstCharacterOfTheName()
    {
        QFETCH(QString, name);
        QFETCH(QString, initial);
        auto shown = avatar(name, std::nullopt);
        QCOMPARE(shown->initial(), initial);
        QCOMPARE(shown->shows(), UserAvatar::Shows::initial);
        // The disc is painted in the given colour around the initial.
        QCOMPARE(shownColor(shown.get(), QPoint(3, 14)), disc);
        QVERIFY(shownColor(shown.get(), QPoint(0, 0)) != disc); // a circle, not a square
    }

    void sizesTheInitialAndTheImageByTheRadius()
    {
        auto shown = avatar(QStringLiteral("山田"), std::nullopt, 14);
        QCOMPARE(shown->initialPixelSize(), 9.24);
        QCOMPARE(shown->imageSize(), QSizeF(28, 28));
        QCOMPARE(shown->size(), QSize(28, 28));
        auto large = avatar(QStringLiteral("山田"), std::nullopt, 18);
        QCOMPARE(large->size(), QSize(36, 36));
    }

    void loadsAHubPictureOnceAndShowsItInTheCircle()
    {
        QVERIFY(_fixture->logIn(3));
        hub().setDefault(
                "GET", avatarPath,
                FakeHub::Response::raw(200, solidPng(Qt::green), "image/png").withDelay(150));
        auto first = avatar(QStringLiteral("山田"), hubUrl(avatarPath));
        // While it loads the space stays empty.
        QCOMPARE(first->shows(), UserAvatar::Shows::nothing);
        QVERIFY(shownColor(first.get(), QPoint(3, 14)) != disc);
        QTRY_COMPARE(first->shows(), UserAvatar::Shows::image);
        QCOMPARE(shownColor(first.get(), QPoint(14, 14)), QColor(Qt::green));
        QVERIFY(shownColor(first.get(), QPoint(0, 0)) != QColor(Qt::green));

        auto second = avatar(QStringLiteral("山田"), hubUrl(avatarPath));
        QCOMPARE(second->shows(), UserAvatar::Shows::image);
        const QList<FakeHub::Request> seen = hub().requestsTo("GET", avatarPath);
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen.first().header("Authorization"), QByteArray("Bearer tok-3"));
    }

    void showsTheInitialWhenThePictureCannotBeLoaded_data()
    {
        QTest::addColumn<FakeHub::Response>("response");
        QTest::newRow("not found") << FakeHub::Response::json(404, QJsonObject());
        QTest::newRow("no image") << FakeHub::Response::raw(200, "<html></html>", "text/html");
        QTest::newRow("connection dropped") << FakeHub::Response::drop();
    }

    void showsTheInitialWhenThePictureCannotBeLoaded()
    {
        QFETCH(FakeHub::Response, response);
        hub().setDefault("GET", avatarPath, response);
        auto shown = avatar(QStringLiteral("山田"), hubUrl(avatarPath));
        QTRY_COMPARE(AvatarImageCache::instance().state(hubUrl(avatarPath)),
                     AvatarImageCache::State::failed);
        QCOMPARE(shown->shows(), UserAvatar::Shows::initial);
        QCOMPARE(shownColor(shown.get(), QPoint(3, 14)), disc);
        // A failed picture is not asked for again at once (the network layer itself may have
        // retried a dropped connection once).
        const qsizetype asked = hub().requestsTo("GET", avatarPath).size();
        auto again = avatar(QStringLiteral("山田"), hubUrl(avatarPath));
        QCOMPARE(again->shows(), UserAvatar::Shows::initial);
        loadAnotherPicture();
        QCOMPARE(hub().requestsTo("GET", avatarPath).size(), asked);
    }

    // A picture on another web host (a CDN) loads with a plain request: no login.
    void loadsAWebImageFromAnotherHostWithoutTheLogin()
    {
        AuthService::setToken(QStringLiteral("tok-3"));
        FakeHub cdn;
        QVERIFY(cdn.start());
        cdn.setDefault("GET", "/a/3.png",
                       FakeHub::Response::raw(200, solidPng(Qt::green), "image/png"));
        const QString url = cdn.baseUrl().replace("127.0.0.1", "localhost") + "/a/3.png";
        auto shown = avatar(QStringLiteral("山田"), url);
        QTRY_COMPARE(shown->shows(), UserAvatar::Shows::image);
        QCOMPARE(shownColor(shown.get(), QPoint(14, 14)), QColor(Qt::green));
        const QList<FakeHub::Request> asked = cdn.requestsTo("GET", "/a/3.png");
        QCOMPARE(asked.size(), 1);
        QVERIFY(!asked.first().hasHeader("Authorization"));
        QVERIFY(!asked.first().hasHeader("Cookie"));
        QVERIFY(!asked.first().hasHeader("Accept"));
    }

    // Redirects are followed to wherever they lead, each hop asked for its own host: the login
    // only on the hub and only before the way left it, a plain request anywhere else.
    void followsRedirectsGivingTheLoginOnlyToTheHub_data()
    {
        QTest::addColumn<QString>("start");    // "hub" or "other": where the URL points
        QTest::addColumn<QStringList>("hops"); // who is asked, in order
        QTest::addColumn<bool>("loads");
        QTest::newRow("the hub hands the picture to another host")
                << "hub" << QStringList{"hub with login", "other plain"} << true;
        QTest::newRow("another host sends it back to the hub")
                << "other" << QStringList{"other plain", "hub plain"} << true;
        QTest::newRow("a redirect that never ends")
                << "loop" << QStringList(6, QStringLiteral("hub with login")) << false;
    }

    void followsRedirectsGivingTheLoginOnlyToTheHub()
    {
        QFETCH(QString, start);
        QFETCH(QStringList, hops);
        QFETCH(bool, loads);
        QVERIFY(_fixture->logIn(3));
        FakeHub other;
        QVERIFY(other.start(QStringLiteral("127.0.0.2")));
        const QString stored = QStringLiteral("/store/3.png");
        const FakeHub::Response picture =
                FakeHub::Response::raw(200, solidPng(Qt::green), "image/png");
        const auto redirectTo = [](const QString &url) {
            return FakeHub::Response::empty(302).withHeader("Location", url.toUtf8());
        };
        QString url;
        if (start == QLatin1String("hub")) {
            hub().setDefault("GET", avatarPath, redirectTo(other.baseUrl() + stored));
            other.setDefault("GET", stored, picture);
            url = hubUrl(avatarPath);
        } else if (start == QLatin1String("other")) {
            other.setDefault("GET", stored, redirectTo(hubUrl(avatarPath)));
            hub().setDefault("GET", avatarPath, picture);
            url = other.baseUrl() + stored;
        } else {
            hub().setDefault("GET", avatarPath, redirectTo(avatarPath)); // relative, to itself
            url = hubUrl(avatarPath);
        }
        hub().clearRequests();

        const QPixmap image = runTask(AvatarImage::fetch(url));
        QCOMPARE(!image.isNull(), loads);
        QList<std::pair<QString, FakeHub::Request>> asked;
        for (const FakeHub::Request &request : hub().requests())
            asked.append({QStringLiteral("hub"), request});
        for (const FakeHub::Request &request : other.requests())
            asked.append({QStringLiteral("other"), request});
        if (start == QLatin1String("other"))
            std::reverse(asked.begin(), asked.end());
        QStringList seen;
        for (const auto &[host, request] : asked) {
            const bool login = request.header("Authorization") == QByteArray("Bearer tok-3");
            seen.append(host + (login ? " with login" : " plain"));
            // Only a request with the login is a hub request with its header set.
            QCOMPARE(request.hasHeader("Accept"), login);
            if (!login)
                QVERIFY(!request.hasHeader("Authorization"));
        }
        QCOMPARE(seen, hops);
    }

    // A camera's or a scanner's picture far larger than a view needs, in a format that cannot
    // be scaled while it is read: read whole and kept at the loader's size, its colour kept,
    // within the bound of shown pictures; a larger scan and a crafted file that declares far
    // more than it holds are refused before anything is decoded (the initial shows instead).
    void readsLargePicturesWithinTheShownBound_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QSize>("shown"); // invalid: refused
        QTest::newRow("6000x4000 BMP, 72 MB")
                << PictureFiles::solidBmp(6000, 4000, QColor(0, 128, 255)) << QSize(4096, 2730);
        QTest::newRow("8000x6000 BMP, 144 MB: past the largest file a shown picture needs")
                << PictureFiles::solidBmp(8000, 6000, QColor(0, 128, 255)) << QSize();
        QTest::newRow("RLE8 BMP declaring 11000x11000 in 1,172 bytes")
                << PictureFiles::bmp(11000, 11000, 8, 1, PictureFiles::rleRuns(46)) << QSize();
    }

    void readsLargePicturesWithinTheShownBound()
    {
        QFETCH(QByteArray, file);
        QFETCH(QSize, shown);
        hub().setDefault("GET", avatarPath, FakeHub::Response::raw(200, file, "image/bmp"));
        // Up to 72 MB over loopback and decoded whole: a busy machine needs its time.
        const QPixmap image = runTask(AvatarImage::fetch(hubUrl(avatarPath)), 120'000);
        QCOMPARE(image.size(), shown.isValid() ? shown : QSize(0, 0));
        if (shown.isValid())
            QCOMPARE(image.toImage().pixelColor(2048, 1365), QColor(0, 128, 255));
    }

    // A picture refused for what it holds is asked for once in the run: another avatar, a
    // repaint after the retry delay of a failure, or the loader asked again fetch nothing more,
    // and the avatar's tooltip says why. A picture that failed to arrive is asked for again.
    void aRefusedPictureIsFetchedOncePerRun_data()
    {
        QTest::addColumn<FakeHub::Response>("response");
        QTest::addColumn<int>("why"); // OutsidePicture::Why; none: failed to arrive
        QTest::addColumn<QString>("tooltip");
        const QByteArray drawing("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\""
                                 " height=\"64\"><circle r=\"32\" cx=\"32\" cy=\"32\"/></svg>");
        QTest::newRow("SVG") << FakeHub::Response::raw(200, drawing, "image/svg+xml")
                             << int(OutsidePicture::Why::format)
                             << "この形式の画像（SVG など）は表示しません";
        QTest::newRow("BMP declaring 11000x11000") << FakeHub::Response::raw(
                200, PictureFiles::bmp(11000, 11000, 8, 1, PictureFiles::rleRuns(46)), "image/bmp")
                                                   << int(OutsidePicture::Why::pixels)
                                                   << "大きすぎる画像は表示しません";
        QTest::newRow("a 64x64 PNG padded to 20 MB")
                << padded(solidPng(Qt::green), 20'000'000) << int(OutsidePicture::Why::file)
                << "大きすぎる画像は表示しません";
        QTest::newRow("a page, no picture")
                << FakeHub::Response::raw(200, "<html></html>", "text/html")
                << int(OutsidePicture::Why::format) << "この形式の画像（SVG など）は表示しません";
        QTest::newRow("a PNG whose image data is no deflate stream")
                << FakeHub::Response::raw(200, brokenPng(), "image/png")
                << int(OutsidePicture::Why::unreadable) << "";
        QTest::newRow("not found: asked again") << FakeHub::Response::json(404, QJsonObject())
                                                << int(OutsidePicture::Why::none) << "";
    }

    void aRefusedPictureIsFetchedOncePerRun()
    {
        QFETCH(FakeHub::Response, response);
        QFETCH(int, why);
        QFETCH(QString, tooltip);
        hub().setDefault("GET", avatarPath, response);
        const QString url = hubUrl(avatarPath);
        auto shown = avatar(QStringLiteral("山田"), url);
        QTRY_COMPARE(AvatarImageCache::instance().state(url), AvatarImageCache::State::failed);
        QCOMPARE(int(AvatarImageCache::instance().refusal(url)), why);
        QCOMPARE(shown->shows(), UserAvatar::Shows::initial);
        QCOMPARE(shown->toolTipText(), tooltip);
        QCOMPARE(hub().requestsTo("GET", avatarPath).size(), 1);

        auto again = avatar(QStringLiteral("山田"), url);
        again->repaint();
        const AvatarImage::Picture loaded = runTask(
                AvatarImage::load(url, OutsidePicture::Kind::avatar, AvatarImage::thumbnailFit()));
        QCOMPARE(int(loaded.why), why);
        loadAnotherPicture();
        const bool remembered = why != int(OutsidePicture::Why::none);
        QCOMPARE(hub().requestsTo("GET", avatarPath).size(), remembered ? 1 : 2);
    }

    // Avatars whose small valid picture is padded to 120 MB, as avatars and as pictures in
    // messages: each transfer stops at the bound of its kind or of what its picture declares,
    // so that a room full of them holds a few MiB for each, never the file.
    void paddedPicturesStopAtTheirBound_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("avatars") << int(OutsidePicture::Kind::avatar);
        QTest::newRow("pictures in messages") << int(OutsidePicture::Kind::picture);
    }

    void paddedPicturesStopAtTheirBound()
    {
        QFETCH(int, kind);
        constexpr int members = 12;
        constexpr qint64 paddedTo = 120'000'000;
        const QByteArray picture = solidPng(Qt::green);
        for (int i = 0; i < members; ++i)
            hub().setDefault("GET", QStringLiteral("/api/profile/avatar/%1").arg(100 + i),
                             padded(picture, paddedTo));
        // The client's network side is started by a first small answer, outside the figure.
        loadAnotherPicture();
        const qint64 before = hub().streamedBytes();
        ResidentPeak peak;
        std::vector<std::unique_ptr<UserAvatar>> shown;
        for (int i = 0; i < members; ++i) {
            const QString url = hubUrl(QStringLiteral("/api/profile/avatar/%1").arg(100 + i));
            if (kind == int(OutsidePicture::Kind::avatar))
                shown.push_back(avatar(QStringLiteral("山田"), url));
            else
                AvatarImageCache::instance().image(url, OutsidePicture::Kind::picture);
        }
        for (int i = 0; i < members; ++i) {
            const QString url = hubUrl(QStringLiteral("/api/profile/avatar/%1").arg(100 + i));
            QTRY_COMPARE_WITH_TIMEOUT(AvatarImageCache::instance().state(url),
                                      AvatarImageCache::State::failed, 60'000);
            QCOMPARE(AvatarImageCache::instance().refusal(url), OutsidePicture::Why::file);
        }
        const long grownKb = peak.growthKb();
        const qint64 streamed = hub().streamedBytes() - before;
        std::printf("  %d padded pictures: %lld bytes taken from the hub, peak +%ld kB\n", members,
                    qlonglong(streamed), grownKb);
        // An avatar's announced length alone stops it; a picture's, once its head told its
        // size (64 by 64: 2 MiB), beside what the loopback's socket buffers took.
        QVERIFY2(streamed < members * qint64(16) * 1024 * 1024,
                 qPrintable(QString::number(streamed)));
        QVERIFY2(grownKb < 64 * 1024, qPrintable(QString::number(grownKb)));
    }

    // Pictures that spend their whole decoding time (the loader's bound for what they declare)
    // take all of the loader's threads but one: a small avatar asked for after them is shown
    // while every one of them is still decoding. Each is refused in the end, and says why.
    void aCostlyPictureDelaysOnlyItself()
    {
        const int costly = OutsidePicture::decoders().threads() + 1;
        std::vector<std::unique_ptr<UserAvatar>> shown;
        QStringList urls;
        for (int i = 0; i < costly; ++i) {
            const QString path = QStringLiteral("/api/profile/avatar/%1").arg(200 + i);
            hub().setDefault("GET", path, FakeHub::Response::raw(200, costlyPng(), "image/png"));
            urls.append(hubUrl(path));
            shown.push_back(avatar(QStringLiteral("佐藤"), urls.last()));
        }
        AvatarImageCache &images = AvatarImageCache::instance();
        // Every costly one is decoding or waiting for its turn before the small one arrives.
        QTRY_COMPARE(OutsidePicture::decoders().running() + OutsidePicture::decoders().waiting(),
                     costly);
        hub().setDefault("GET", avatarPath,
                         FakeHub::Response::raw(200, solidPng(Qt::green), "image/png"));
        auto small = avatar(QStringLiteral("山田"), hubUrl(avatarPath));
        QTRY_COMPARE(small->shows(), UserAvatar::Shows::image);
        for (const QString &url : urls)
            QCOMPARE(images.state(url), AvatarImageCache::State::loading);
        for (const QString &url : urls)
            QTRY_COMPARE_WITH_TIMEOUT(images.state(url), AvatarImageCache::State::failed, 60'000);
        for (int i = 0; i < costly; ++i) {
            QCOMPARE(images.refusal(urls[i]), OutsidePicture::Why::time);
            QCOMPARE(shown[i]->toolTipText(),
                     QStringLiteral("読み込みに時間のかかりすぎる画像は表示しません"));
        }
    }

    // The shared picture loader itself reads web pictures only, whoever calls it (the account
    // button's own avatar, the image viewer).
    void theLoaderReadsNoLocalFile()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("avatar.png"));
        QFile png(file);
        QVERIFY(png.open(QIODevice::WriteOnly) && png.write(solidPng(Qt::green)) > 0);
        png.close();
        QVERIFY(runTask(AvatarImage::fetch(QUrl::fromLocalFile(file).toString())).isNull());
        hub().setDefault("GET", avatarPath,
                         FakeHub::Response::raw(200, solidPng(Qt::green), "image/png"));
        QVERIFY(!runTask(AvatarImage::fetch(hubUrl(avatarPath))).isNull());
    }

    void readsNothingButWebImages_data()
    {
        QTest::addColumn<QString>("url"); // "<file>": a PNG on this machine; "<none>": no URL
        QTest::newRow("no URL") << "<none>";
        QTest::newRow("empty URL") << "";
        QTest::newRow("a local file") << "<file>";
        QTest::newRow("a data URL") << "data:image/png;base64,iVBORw0KGgo=";
        QTest::newRow("a resource") << "qrc:/assets/icon/app_icon_sip.png";
    }

    void readsNothingButWebImages()
    {
        QFETCH(QString, url);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("avatar.png"));
        QFile png(file);
        QVERIFY(png.open(QIODevice::WriteOnly) && png.write(solidPng(Qt::green)) > 0);
        png.close();
        std::optional<QString> given = url;
        if (url == QLatin1String("<none>"))
            given.reset();
        else if (url == QLatin1String("<file>"))
            given = QUrl::fromLocalFile(file).toString();

        auto shown = avatar(QStringLiteral("山田"), given);
        QCOMPARE(shown->shows(), UserAvatar::Shows::initial);
        loadAnotherPicture();
        QCOMPARE(shown->shows(), UserAvatar::Shows::initial);
        QCOMPARE(shownColor(shown.get(), QPoint(14, 14)) == QColor(Qt::green), false);
        QCOMPARE(shownColor(shown.get(), QPoint(3, 14)), disc);
        QCOMPARE(hub().requests().size(), 1); // the other picture only
    }
};

TAMSEL_TEST(UserAvatarTest)
#include "user_avatar_test.moc"

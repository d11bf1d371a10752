/*
 * Tests ChatApiService's file traffic: multipart uploads of chat files and room icons, downloads
 * by path or by URL, the image proxy URL, and which image URLs may load and which carry the bearer
 * token. Each test sets up a HubAccountFixture with a FakeChatHub, often sets a token through
 * AuthService::setToken, and runs the service task with runTask. It then inspects the requests the
 * fake recorded through seen(). pickedBytes builds an in-memory PickedFile, and partHeadOf cuts a
 * part's header block out of a recorded multipart body so the disposition and content type can be
 * checked.
 */
#include "support/fake_chat_hub.h"
#include "support/hub_account_fixture.h"
#include "support/test_registry.h"

#include "chat/services/chat_api_service.h"
#include "utils/api_exception.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

// Size is taken from the bytes, so size and content always agree. The path stays empty, so an
// upload has to use the bytes.
PickedFile pickedBytes(const QString &name, const QByteArray &bytes)
{
    PickedFile file;
    file.name = name;
    file.size = bytes.size();
    file.bytes = bytes;
    return file;
}

// The header block of the multipart part that carries `bytes`.
QByteArray partHeadOf(const QByteArray &body, const QByteArray &bytes)
{
    // The blank line right before the payload ends the part's headers; searching back from there
    // for "--" finds the boundary line that opens the part. For "--b\r\nContent-Type:
    // x\r\n\r\nDATA" the head is "--b\r\nContent-Type: x".
    const qsizetype end = body.indexOf("\r\n\r\n" + bytes);
    const qsizetype start = body.lastIndexOf("--", end);
    // If either marker is missing the head is empty, so the contains() checks fail and print an
    // empty head.
    return end < 0 || start < 0 ? QByteArray() : body.mid(start, end - start);
}

} // namespace

// Uploads, downloads and hub images: what goes to the hub, and that the token goes nowhere else.
class ChatApiFilesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The media type and attachment type follow the extension, case-insensitively. Unknown or
    // dotless names get the generic type and "file".
    void uploadsOneFilePart_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("mediaType");
        QTest::addColumn<QString>("attachmentType");
        QTest::newRow("png") << "photo.png" << QByteArray("image/png") << "image";
        QTest::newRow("upper-case JPEG") << "A.JPEG" << QByteArray("image/jpeg") << "image";
        QTest::newRow("jpg") << "scan.jpg" << QByteArray("image/jpeg") << "image";
        QTest::newRow("gif") << "anim.Gif" << QByteArray("image/gif") << "image";
        QTest::newRow("webp") << "pic.webp" << QByteArray("image/webp") << "image";
        QTest::newRow("upper-case PDF") << "見積書.PDF" << QByteArray("application/pdf") << "pdf";
        // "a.p" and a bare "png" show that an extension only counts after a dot and must be one of
        // the known ones.
        QTest::newRow("shorter than an extension")
                << "a.p" << QByteArray("application/octet-stream") << "file";
        QTest::newRow("extension without dot")
                << "png" << QByteArray("application/octet-stream") << "file";
        QTest::newRow("text") << "議事録.txt" << QByteArray("application/octet-stream") << "file";
    }

    void uploadsOneFilePart()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, mediaType);
        QFETCH(QString, attachmentType);
        HubAccountFixture f;
        FakeChatHub chat(f.hub);
        chat.serveRoom(12);
        AuthService::setToken(QStringLiteral("tok-1"));
        // The name goes into the payload, so each row's bytes are distinct and partHeadOf finds
        // the right part.
        const QByteArray bytes("\x89PNG-bytes-of-" + name.toUtf8());

        const QJsonObject answer =
                runTask(ChatApiService::uploadChatFile(pickedBytes(name, bytes), 12));

        // The fake answers with the same file_path whatever was uploaded, so this only shows the
        // hub's JSON is returned as is.
        QCOMPARE(answer.value("file_path").toString(), QStringLiteral("chat/12/見積書.pdf"));
        // value(0) yields an empty Request if nothing was recorded, so a missing upload fails the
        // header checks instead of crashing.
        const FakeHub::Request seen = chat.seen(FakeChatHub::upload(12)).value(0);
        QVERIFY(seen.header("Content-Type").startsWith("multipart/form-data; boundary="));
        QCOMPARE(seen.header("Accept"), QByteArray("application/json"));
        QCOMPARE(seen.header("Authorization"), QByteArray("Bearer tok-1"));
        const QByteArray head = partHeadOf(seen.body, bytes);
        QVERIFY2(head.contains("Content-Disposition: form-data; name=\"file\"; filename=\""
                               + name.toUtf8() + "\""),
                 head.constData());
        // The media type line is either followed by CRLF or is the last header, because the head
        // stops right before the blank line.
        QVERIFY2(head.contains("Content-Type: " + mediaType + "\r\n")
                         || head.endsWith("Content-Type: " + mediaType),
                 head.constData());
        // Checking guessAttachmentType in the same row ties the attachment type to the media type
        // used for the part.
        QCOMPARE(ChatApiService::guessAttachmentType(name), attachmentType);
    }

    // Without bytes the file is read from its path; with neither nothing is sent.
    void uploadsFromThePathOrNotAtAll()
    {
        HubAccountFixture f;
        FakeChatHub chat(f.hub);
        chat.serveRoom(12);
        QTemporaryDir dir;
        QFile file(dir.filePath("report.pdf"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("%PDF-1.4 report");
        file.close();
        // Only a path is set, so the upload reads the file from disk. The filename sent comes from
        // name, not from the file on disk.
        PickedFile onDisk;
        onDisk.name = QStringLiteral("報告書.pdf");
        onDisk.path = file.fileName();

        runTask(ChatApiService::uploadChatFile(onDisk, 12));
        const QByteArray head =
                partHeadOf(chat.seen(FakeChatHub::upload(12)).value(0).body, "%PDF-1.4 report");
        QVERIFY2(head.contains("filename=\"報告書.pdf\"") && head.contains("application/pdf"),
                 head.constData());

        // With neither bytes nor path the upload must fail before reaching the hub.
        PickedFile nothing;
        nothing.name = QStringLiteral("消えた.pdf");
        try {
            runTask(ChatApiService::uploadChatFile(nothing, 12));
            QFAIL("an upload without content succeeded");
        } catch (const std::runtime_error &error) {
            // The failure is a plain runtime_error and not a hub refusal; the count below confirms
            // no second request was sent.
            QVERIFY(!dynamic_cast<const ApiException *>(&error));
            QCOMPARE(QString::fromUtf8(error.what()),
                     QStringLiteral("ファイルを読み込めませんでした"));
        }
        QCOMPARE(chat.seen(FakeChatHub::upload(12)).size(), 1);
    }

    // A room icon goes as picked, one part "icon" of the generic media type whatever the name.
    void uploadsTheRoomIconAsOnePart()
    {
        HubAccountFixture f;
        FakeChatHub chat(f.hub);
        chat.serveRoom(12);
        AuthService::setToken(QStringLiteral("tok-1"));
        const QByteArray bytes("\x89PNG-room-icon");

        const QString url =
                runTask(ChatApiService::uploadRoomIcon(12, bytes, QStringLiteral("営業部.png")));

        // The returned URL is whatever the fake serves for room 12's icon.
        QCOMPARE(url, QStringLiteral("https://hub.example.jp/storage/room-icons/12.png"));
        const QList<FakeHub::Request> seen = chat.seen(FakeChatHub::roomIcon(12));
        QCOMPARE(seen.size(), 1);
        QVERIFY(seen[0].header("Content-Type").startsWith("multipart/form-data; boundary="));
        QCOMPARE(seen[0].header("Accept"), QByteArray("application/json"));
        QCOMPARE(seen[0].header("Authorization"), QByteArray("Bearer tok-1"));
        const QByteArray head = partHeadOf(seen[0].body, bytes);
        QVERIFY2(head.contains("Content-Disposition: form-data; name=\"icon\"; filename=\""
                               + QStringLiteral("営業部.png").toUtf8() + "\""),
                 head.constData());
        // The generic media type is expected even though the name ends in .png.
        QVERIFY2(head.contains("Content-Type: application/octet-stream"), head.constData());
        // A single Content-Disposition means the body holds no form field besides the icon.
        QCOMPARE(seen[0].body.count("Content-Disposition"), 1);
    }

    void refusedUploadCarriesTheHubsText()
    {
        HubAccountFixture f;
        FakeChatHub chat(f.hub);
        // The HTML body is not used: the expected message is a fixed text for status 413.
        chat.answer(FakeChatHub::upload(12), FakeHub::Response::raw(413, "<html>too large</html>"));
        try {
            runTask(ChatApiService::uploadChatFile(pickedBytes("big.png", "x"), 12));
            QFAIL("a refused upload succeeded");
        } catch (const ApiException &refusal) {
            QCOMPARE(refusal.statusCode(), 413);
            QCOMPARE(refusal.message(), QStringLiteral("ファイルサイズが大きすぎます"));
        }
    }

    // Downloads accept 200 only.
    void downloadsTheBytes_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("succeeds");
        QTest::newRow("200") << 200 << true;
        QTest::newRow("201") << 201 << false;
        QTest::newRow("404") << 404 << false;
    }

    void downloadsTheBytes()
    {
        QFETCH(int, status);
        QFETCH(bool, succeeds);
        HubAccountFixture f;
        FakeChatHub chat(f.hub);
        // The explicit length of 16 is needed because the data holds NUL bytes; without it the
        // array would stop at the first NUL.
        const QByteArray png("\x89PNG\r\n\x1a\n\0\0binary", 16);
        // The download route expects the whole path percent-encoded as one segment, slashes
        // included.
        chat.answer(FakeChatHub::download("chat%2F12%2F%E5%9B%B3.png"),
                    FakeHub::Response::raw(status, png, "image/png"));
        chat.answer({"GET", "/storage/chat/12/x.png"},
                    FakeHub::Response::raw(status, png, "image/png"));
        // The same status is checked through both entry points: by stored path and by URL.
        for (const bool fromUrl : {false, true}) {
            try {
                const QByteArray bytes = fromUrl
                        ? runTask(ChatApiService::downloadAttachmentFromUrl(
                                QStringLiteral("/storage/chat/12/x.png")))
                        : runTask(ChatApiService::downloadAttachmentBytes(
                                QStringLiteral("chat/12/図.png")));
                QVERIFY(succeeds);
                QCOMPARE(bytes, png);
            } catch (const ApiException &refusal) {
                QVERIFY(!succeeds);
                QCOMPARE(refusal.statusCode(), status);
            }
        }
    }

    // A download given another host's URL asks the hub for its path; the other host sees
    // nothing, least of all the token.
    void downloadNeverLeavesTheHub()
    {
        HubAccountFixture f;
        FakeChatHub chat(f.hub);
        // A second FakeHub on its own port plays a foreign host.
        FakeHub outside;
        QVERIFY(outside.start());
        outside.setDefault("GET", "/storage/x.png", FakeHub::Response::raw(200, "outside"));
        f.hub.setDefault("GET", "/storage/x.png", FakeHub::Response::raw(200, "hub"));
        AuthService::setToken(QStringLiteral("tok-1"));

        // The URL names the foreign host, but only its path and query may be used, and only
        // against the hub.
        const QByteArray bytes = runTask(ChatApiService::downloadAttachmentFromUrl(
                outside.baseUrl() + QStringLiteral("/storage/x.png?v=2&s=%E5%9B%B3")));

        QCOMPARE(bytes, QByteArray("hub"));
        QVERIFY(outside.requests().isEmpty());
        const FakeHub::Request seen = chat.seen({"GET", "/storage/x.png"}).value(0);
        // The query arrives exactly as given, not decoded or re-encoded.
        QCOMPARE(seen.rawQuery, QStringLiteral("v=2&s=%E5%9B%B3"));
        QCOMPARE(seen.header("Authorization"), QByteArray("Bearer tok-1"));
        // A bodiless GET carries no Content-Type.
        QVERIFY(!seen.hasHeader("Content-Type"));
    }

    // Slashes, spaces and '?' are encoded, so the path stays one segment and cannot start a query.
    void proxyUrlEncodesThePathAsOneComponent()
    {
        HubAccountFixture f;
        QCOMPARE(ChatApiService::imageProxyUrl(QStringLiteral("chat/1/a b.png")),
                 f.hub.baseUrl() + QStringLiteral("/api/image/chat%2F1%2Fa%20b.png"));
        QCOMPARE(ChatApiService::imageProxyUrl(QStringLiteral("chat/1/図?.png")),
                 f.hub.baseUrl() + QStringLiteral("/api/image/chat%2F1%2F%E5%9B%B3%3F.png"));
    }

    // http and https images load from any host (a CDN), and only hub URLs get the token.
    void loadsWebImagesWithTheLoginOnlyForTheHub_data()
    {
        QTest::addColumn<QString>("url"); // "<hub>" stands for the hub's base URL
        QTest::addColumn<bool>("loads");
        QTest::addColumn<bool>("withToken");
        QTest::newRow("hub avatar") << "<hub>/api/profile/avatar/3" << true << true;
        QTest::newRow("hub image proxy") << "<hub>/api/image/chat%2F1%2Fa.png" << true << true;
        // Only the hub's exact scheme, host and port get the token; the same host on another port
        // or scheme loads without it.
        QTest::newRow("hub host, other port") << "http://127.0.0.1:9/a.png" << true << false;
        QTest::newRow("hub host, https") << "https://127.0.0.1/a.png" << true << false;
        QTest::newRow("other host") << "https://cdn.example.invalid/a.png" << true << false;
        QTest::newRow("other host, http") << "http://img.example.invalid/a.png" << true << false;
        // User info in the URL rules it out, even on a host that would otherwise load.
        QTest::newRow("other host, user info")
                << "https://me:pw@cdn.example.invalid/a.png" << false << false;
        QTest::newRow("local file") << "file:///etc/passwd" << false << false;
        QTest::newRow("file on the hub host") << "file://127.0.0.1/etc/passwd" << false << false;
        QTest::newRow("resource") << "qrc:/icons/app.png" << false << false;
        QTest::newRow("data") << "data:image/png;base64,iVBORw0KGgo=" << false << false;
        QTest::newRow("ftp on the hub host") << "ftp://127.0.0.1/a.png" << false << false;
        QTest::newRow("user info") << "http://me:pw@127.0.0.1/a.png" << false << false;
        // Relative URLs, non-web schemes and the empty URL never load.
        QTest::newRow("relative") << "/api/profile/avatar/3" << false << false;
        QTest::newRow("empty") << "" << false << false;
    }

    void loadsWebImagesWithTheLoginOnlyForTheHub()
    {
        QFETCH(QString, url);
        QFETCH(bool, loads);
        QFETCH(bool, withToken);
        HubAccountFixture f;
        AuthService::setToken(QStringLiteral("tok-1"));
        // "<hub>" is replaced with the fixture's base URL, so the hub rows match the running fake.
        const QUrl target(QString(url).replace(QStringLiteral("<hub>"), f.hub.baseUrl()));

        // isLoadableImageUrl and imageRequest must agree: a request exists exactly when the URL
        // loads.
        QCOMPARE(ChatApiService::isLoadableImageUrl(target), loads);
        const std::optional<QNetworkRequest> request = ChatApiService::imageRequest(target);
        QCOMPARE(request.has_value(), loads);
        if (request) {
            QCOMPARE(request->url(), target);
            QCOMPARE(request->rawHeader("Accept"), QByteArray("application/json"));
            QCOMPARE(request->hasRawHeader("Authorization"), withToken);
            QVERIFY(!request->hasRawHeader("Content-Type"));
        }
    }
};

TAMSEL_TEST(ChatApiFilesTest)
#include "chat_api_files_test.moc"

// Measures pictures from outside in a chat room, in the chat flavour, against the fake hub and
// the Pusher-protocol test server on loopback, the hub's image proxy redirecting each picture
// to a storage host on a thread of its own:
//  - the largest legitimate pictures (6000 by 4000 as JPEG, progressive JPEG, PNG and BMP,
//    8000 by 6000 as JPEG), and a small one to compare with, each posted in a room: the time
//    from the room's screen being made to its row painted with the picture, the longest stall
//    of the event loop (the largest gap of a 1 ms timer) meanwhile, and the process's peak
//    resident memory over what it was before the room was made (the kernel's high-water mark,
//    reset before each run); then the same picture opened full screen: the time until shown,
//    the longest stall, the peak over before, and the peak in all. Median of 5 runs each;
//    "--only <text>" measures the pictures whose name holds it.
//  - "--crafted": a window with the room list beside the conversation of a room whose messages
//    hold one crafted file of each kind (a 1,172-byte BMP declaring 11000 by 11000, a PNG
//    deflate bomb, a GIF whose screen dwarfs its frame, a JPEG declaring 65500 by 65500, an icon
//    whose bitmap passes its directory entry, a PNG whose data inflates gigabytes past its
//    picture, an SVG) and a 6000 by 4000 photo: from the screen's making until every picture
//    has settled, a key is posted to the composer every 30 ms and the room list scrolled a row
//    every 100 ms; the latency of each (posted to handled), the longest stall, the peak resident
//    memory, and what each picture became. "--shot <file>" saves the window at the end.
//  - "--padded": a room of 12 members whose avatars are a valid small PNG padded to 120 MB
//    (under the largest file a shown picture may take), beside the same room with the small
//    PNGs alone: the peak resident memory over before the room was made, the time until every
//    avatar settled, and the latency of a key posted to the composer every 30 ms meanwhile.
//  - "--costly": a room of 10 members whose avatars spend their whole decoding time (2 MB PNGs
//    of 5000 by 5000 whose image data inflates 2 GiB past the picture) and one with a small
//    avatar: the time from the room's making until the small one is shown, until every costly
//    one has settled, and the keys' latency; then the room opened again at once and a minute
//    later, and the fetches each host answered.
#include "bench_timing.h"
#include "chat_bench_world.h"
#include "spin_until.h"

#include "support/fake_chat_hub.h"
#include "support/loop_stall_probe.h"
#include "support/picture_files.h"
#include "support/realtime_fixture.h"
#include "support/resident_memory.h"

#include "chat/screens/chat_room_list_screen.h"
#include "chat/screens/chat_room_screen.h"
#include "chat/screens/message_composer.h"
#include "chat/screens/message_list_model.h"
#include "chat/screens/message_list_view.h"
#include "chat/screens/message_row_delegate.h"
#include "chat/screens/room_list_model.h"
#include "chat/screens/room_list_view.h"
#include "chat/services/chat_api_service.h"
#include "chat/widgets/avatar_image_cache.h"
#include "chat/widgets/zoomable_image_page.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

using namespace PictureFiles;
using Response = FakeHub::Response;

constexpr qint64 roomId = 12;
const QString channel = QStringLiteral("private-chat.room-12");

bool waitFor(const std::function<bool()> &condition, int limitMs = 120'000)
{
    return spinUntil(condition, limitMs);
}

// A storage host the hub redirects pictures to, serving one file from a thread of its own: a
// 72 MB file written to the socket costs the server, not the app's event loop being measured.
class PictureHost : public QThread
{
public:
    // Serves `body`, padded with zeros to `length` bytes when that is longer (the padding
    // written as it goes, never held).
    // Without `announced`, the answer has no length and ends as the connection closes.
    explicit PictureHost(QByteArray body, qint64 length = 0, bool announced = true)
        : _body(std::move(body)),
          _length(std::max<qint64>(length, _body.size())),
          _announced(announced)
    {
        start();
        _ready.acquire();
    }
    ~PictureHost() override
    {
        quit();
        wait();
    }
    QByteArray url() const { return "http://127.0.0.1:" + QByteArray::number(_port) + "/picture"; }
    // The requests answered so far, whatever their URL's query.
    int requests() const { return _requests.load(); }

protected:
    void run() override
    {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost);
        _port = server.serverPort();
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this, &server] {
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                auto request = std::make_shared<QByteArray>();
                // The file written as the socket takes it, so that the server holds little of
                // it at a time (its memory is the process's too).
                auto sent = std::make_shared<qsizetype>(-1);
                const auto pump = [this, socket, sent] {
                    constexpr qint64 chunk = 256 * 1024;
                    static const QByteArray zeros(chunk, '\0');
                    if (*sent >= _length && !_announced && socket->bytesToWrite() == 0)
                        socket->disconnectFromHost();
                    while (*sent >= 0 && *sent < _length && socket->bytesToWrite() < chunk) {
                        if (*sent < _body.size()) {
                            const qint64 length = std::min<qint64>(chunk, _body.size() - *sent);
                            socket->write(_body.constData() + *sent, length);
                            *sent += length;
                        } else {
                            const qint64 length = std::min<qint64>(chunk, _length - *sent);
                            socket->write(zeros.constData(), length);
                            *sent += length;
                        }
                    }
                };
                QObject::connect(socket, &QTcpSocket::bytesWritten, socket, pump);
                QObject::connect(socket, &QTcpSocket::readyRead, socket,
                                 [this, socket, request, sent, pump] {
                                     request->append(socket->readAll());
                                     if (!request->contains("\r\n\r\n"))
                                         return;
                                     request->clear();
                                     ++_requests;
                                     const QByteArray length = _announced
                                             ? "Content-Length: " + QByteArray::number(_length)
                                             : QByteArray("Connection: close");
                                     socket->write("HTTP/1.1 200 OK\r\n"
                                                   "Content-Type: application/octet-stream\r\n"
                                                   + length + "\r\n\r\n");
                                     *sent = 0;
                                     pump();
                                 });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        _ready.release();
        exec();
    }

private:
    QByteArray _body;
    qint64 _length;
    bool _announced;
    quint16 _port = 0;
    QSemaphore _ready;
    std::atomic<int> _requests = 0;
};

QString encodedPath(const QString &path)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(path));
}

QJsonObject pictureMessage(qint64 id, const QString &path)
{
    QJsonObject json = FakeChatHub::messageJson(id, 8, QStringLiteral("高橋 健一"),
                                                QStringLiteral("写真を送ります"));
    json.insert("attachments",
                QJsonArray{QJsonObject{
                        {"path", path}, {"name", path.section('/', -1)}, {"type", "image"}}});
    return json;
}

void serveMessages(FakeChatHub &chat, const QJsonArray &messages)
{
    chat.setDefault(FakeChatHub::messages(roomId),
                    Response::json(200,
                                   QJsonObject{{"messages", QJsonObject{{"data", messages}}},
                                               {"storage_quota", QJsonObject{{"over", false}}}}));
}

std::unique_ptr<ChatRoomScreen> makeRoom(QWidget *parent = nullptr)
{
    ChatRoomScreen::Options options;
    options.realtime = RealtimeFixture::settings();
    auto screen = std::make_unique<ChatRoomScreen>(
            ChatRoom::fromJson(FakeChatHub::roomJson(roomId, QStringLiteral("営業部"))), options);
    if (parent)
        screen->setParent(parent);
    return screen;
}

QString pictureUrl(ChatRoomScreen &screen, int row)
{
    MessageListView *list = screen.messageList();
    const auto layout = screen.rowDelegate()->layoutOf(list->model()->index(row, 0),
                                                       list->rowRect(row).width());
    return layout && !layout->attachments().isEmpty() ? layout->attachments().first().imageUrl
                                                      : QString();
}

struct Legitimate
{
    const char *name;
    QByteArray file;
};

void measureLegitimate(RealtimeFixture &world, const Legitimate &picture)
{
    FakeChatHub chat(world.hub);
    const QString path = QStringLiteral("chat/12/large");
    PictureHost host(picture.file);
    chat.setDefault(FakeChatHub::imageProxy(encodedPath(path)),
                    Response::empty(302).withHeader("Location", host.url()));
    serveMessages(chat, QJsonArray{pictureMessage(301, path)});
    std::vector<double> shown, stalls, peaks, fullShown, fullStalls, fullPeaks, highs;
    for (int run = 0; run < 5; ++run) {
        AvatarImageCache::instance().clear();
        // From before the room is made: the peak counts the room and its picture.
        ResidentPeak peak;
        LoopStallProbe stall;
        stall.start();
        QElapsedTimer timer;
        timer.start();
        std::unique_ptr<ChatRoomScreen> screen = makeRoom();
        screen->resize(420, 760);
        screen->show();
        QString url;
        const bool done = waitFor([&] {
            if (screen->messageModel()->count() == 0)
                return false;
            url = pictureUrl(*screen, 0);
            return AvatarImageCache::instance().state(url) == AvatarImageCache::State::loaded;
        });
        screen->messageList()->viewport()->repaint();
        if (!done) {
            std::printf("%s: the picture did not show\n", picture.name);
            return;
        }
        shown.push_back(msSince(timer));
        stalls.push_back(stall.longestWallMs());
        peaks.push_back(double(peak.growthKb()) / 1024.0);

        ResidentPeak fullPeak;
        LoopStallProbe fullStall;
        fullStall.start();
        timer.restart();
        ZoomableImagePage full(ChatApiService::imageProxyUrl(path));
        full.resize(1040, 720);
        full.show();
        waitFor([&] { return full.isLoaded(); });
        full.repaint();
        fullShown.push_back(msSince(timer));
        fullStalls.push_back(fullStall.longestWallMs());
        fullPeaks.push_back(double(fullPeak.growthKb()) / 1024.0);
        highs.push_back(double(ResidentPeak::highWaterKb()) / 1024.0);
        screen.reset();
    }
    std::printf("%-28s %9lld bytes  room painted with it %6.0f ms (max %6.0f), longest stall %5.1f "
                "ms, peak +%5.1f MiB;  full screen %6.0f ms, longest stall %5.1f ms, peak +%5.1f "
                "MiB (%5.1f MiB in all)\n",
                picture.name, qlonglong(picture.file.size()), median(shown),
                *std::max_element(shown.begin(), shown.end()), median(stalls), median(peaks),
                median(fullShown), median(fullStalls), median(fullPeaks), median(highs));
}

struct Crafted
{
    const char *name;
    QByteArray file;
};

std::vector<Crafted> craftedFiles(const QByteArray &photo)
{
    return {
            {"bmp-rle8-11000", bmp(11000, 11000, 8, 1, rleRuns(46))},
            {"png-bomb-20000", png(20000, 20000, 20000LL * 20001)},
            {"png-16bit-5000", png(5000, 5000, 5000LL * (5000 * 8 + 1), 6, 16)},
            {"png-inflating-16GiB", pngInflatingPast(1000, 1000, 256)},
            {"gif-screen-65535", gif(65535, 65535, 1, 1)},
            {"gif-screen-6000", gif(6000, 6000, 1, 1)},
            {"jpeg-65500", jpeg(65500, 65500, false)},
            {"jpeg-progressive-8000", jpeg(8000, 8000, true)},
            {"ico-bitmap-30000", icon(1, 0, 0, iconBitmap(30000, 30000, QByteArray(64, '\0')))},
            {"ico-png-20000", icon(1, 16, 16, png(20000, 20000, 20000LL * 20001))},
            {"pgm-8000", QByteArray("P5\n8000 8000\n255\n") + QByteArray(10, '\0')},
            {"svg-100000",
             QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100000\""
                        " height=\"100000\"><rect width=\"100000\""
                        " height=\"100000\" fill=\"red\"/></svg>")},
            {"photo-6000x4000.jpg", photo},
    };
}

QJsonArray roomsJson()
{
    QJsonArray rooms;
    for (int id = 1; id <= 40; ++id) {
        QJsonObject room = FakeChatHub::roomJson(id, QStringLiteral("営業部 %1").arg(id));
        rooms.append(room);
    }
    return rooms;
}

int measureCrafted(RealtimeFixture &world, const QString &shot)
{
    FakeChatHub chat(world.hub);
    chat.setDefault(FakeChatHub::rooms(), Response::json(200, QJsonObject{{"rooms", roomsJson()}}));
    const QByteArray photo =
            encoded(halves(QSize(6000, 4000), QColor(70, 130, 180), QColor(230, 160, 60)), "JPEG");
    const std::vector<Crafted> files = craftedFiles(photo);
    std::vector<std::unique_ptr<PictureHost>> hosts;
    QJsonArray messages;
    for (int i = 0; i < int(files.size()); ++i) {
        const QString path = QStringLiteral("chat/12/") + QString::fromLatin1(files[i].name);
        hosts.push_back(std::make_unique<PictureHost>(files[i].file));
        chat.setDefault(FakeChatHub::imageProxy(encodedPath(path)),
                        Response::empty(302).withHeader("Location", hosts.back()->url()));
        messages.append(pictureMessage(301 + i, path));
    }
    serveMessages(chat, messages);
    AvatarImageCache::instance().clear();

    QWidget window;
    auto *layout = new QHBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *rooms = new ChatRoomListScreen(&window);
    layout->addWidget(rooms, 4);
    window.resize(1040, 720);
    window.show();
    waitFor([&] { return rooms->roomsView()->rowModel()->rowCount() > 0; });

    const long startKb = residentKb();
    ResidentPeak peak;
    LoopStallProbe stall;
    stall.start();
    QElapsedTimer timer;
    timer.start();
    std::unique_ptr<ChatRoomScreen> screen = makeRoom(&window);
    layout->addWidget(screen.get(), 6);
    screen->show();
    waitFor([&] { return screen->messageModel()->count() == int(files.size()); });
    QPlainTextEdit *field = screen->composer()->textField();
    field->setFocus();

    // A key posted every 30 ms, its latency from posting to the composer's change.
    std::vector<double> keyLatencies;
    QElapsedTimer keyPosted;
    QString typed;
    QObject::connect(field, &QPlainTextEdit::textChanged, field,
                     [&] { keyLatencies.push_back(msSince(keyPosted)); });
    QTimer keys;
    QObject::connect(&keys, &QTimer::timeout, field, [&] {
        const QString key = QStringLiteral("あ");
        typed += key;
        keyPosted.start();
        QCoreApplication::postEvent(field, new QKeyEvent(QEvent::KeyPress, 0, Qt::NoModifier, key));
    });
    keys.start(30);
    // The room list scrolled a row every 100 ms, from posting to its repaint.
    std::vector<double> listLatencies;
    QTimer scrolls;
    int step = 1;
    QObject::connect(&scrolls, &QTimer::timeout, rooms, [&] {
        QElapsedTimer posted;
        posted.start();
        QMetaObject::invokeMethod(
                rooms,
                [&, posted] {
                    QScrollBar *bar = rooms->roomsView()->verticalScrollBar();
                    if (bar->value() >= bar->maximum() || bar->value() <= bar->minimum())
                        step = -step;
                    bar->setValue(bar->value() + step * 40);
                    rooms->roomsView()->viewport()->repaint();
                    listLatencies.push_back(msSince(posted));
                },
                Qt::QueuedConnection);
    });
    scrolls.start(100);

    QStringList outcome;
    const auto settled = [&] {
        outcome.clear();
        for (int row = 0; row < int(files.size()); ++row) {
            screen->messageList()->scrollTo(screen->messageList()->model()->index(row, 0));
            const QString url = pictureUrl(*screen, row);
            const AvatarImageCache::State state = AvatarImageCache::instance().state(url);
            if (state == AvatarImageCache::State::loading || url.isEmpty())
                return false;
            if (state == AvatarImageCache::State::none) {
                // Not painted yet: asking starts it.
                AvatarImageCache::instance().image(url);
                return false;
            }
            const QPixmap shown = AvatarImageCache::instance().image(url);
            outcome.append(
                    QString::fromLatin1(files[row].name) + QLatin1Char('=')
                    + (shown.isNull()
                               ? QStringLiteral("placeholder")
                               : QStringLiteral("%1x%2").arg(shown.width()).arg(shown.height())));
        }
        return true;
    };
    const bool done = waitFor(settled);
    const double settledMs = msSince(timer);
    // Keys and scrolls go on for a second at least, for figures to speak of when all settles
    // sooner.
    waitFor([&] { return msSince(timer) >= 1000.0; });
    keys.stop();
    scrolls.stop();
    waitFor([] { return false; }, 200);
    const double peakMb = double(peak.growthKb()) / 1024.0;
    const long highKb = startKb + peak.growthKb();
    std::printf("crafted room: %s in %.0f ms\n  %s\n",
                done ? "every picture settled" : "NOT settled", settledMs,
                qPrintable(outcome.join(QStringLiteral("\n  "))));
    std::printf("keys typed=%d shown=%s latency median %.1f ms max %.1f ms\n", int(typed.size()),
                field->toPlainText() == typed ? "all" : "NOT all", median(keyLatencies),
                *std::max_element(keyLatencies.begin(), keyLatencies.end()));
    std::printf("room list scrolls=%d latency median %.1f ms max %.1f ms\n",
                int(listLatencies.size()), median(listLatencies),
                *std::max_element(listLatencies.begin(), listLatencies.end()));
    std::printf("longest stall %.1f ms; resident memory %.1f MiB before, peak %.1f MiB (+%.1f)\n",
                stall.longestWallMs(), double(startKb) / 1024.0, double(highKb) / 1024.0, peakMb);
    if (!shot.isEmpty())
        window.grab().save(shot);
    screen.reset();
    return done ? 0 : 1;
}

// Keys posted to a composer every 30 ms while the probe lives, each one's latency from posting
// to the composer's change.
class KeyProbe
{
public:
    explicit KeyProbe(QPlainTextEdit *field) : _field(field)
    {
        field->setFocus();
        QObject::connect(field, &QPlainTextEdit::textChanged, &_timer,
                         [this] { _latencies.push_back(msSince(_posted)); });
        QObject::connect(&_timer, &QTimer::timeout, &_timer, [this] {
            const QString key = QStringLiteral("あ");
            _typed += key;
            _posted.start();
            QCoreApplication::postEvent(_field,
                                        new QKeyEvent(QEvent::KeyPress, 0, Qt::NoModifier, key));
        });
        _timer.start(30);
    }

    QString summary()
    {
        _timer.stop();
        QCoreApplication::sendPostedEvents(_field); // a key posted by the last tick
        if (_latencies.empty())
            return QStringLiteral("no keys");
        return QStringLiteral("keys typed=%1 shown=%2 latency median %3 ms max %4 ms")
                .arg(_typed.size())
                .arg(_field->toPlainText().endsWith(_typed) ? "all" : "NOT all")
                .arg(median(_latencies), 0, 'f', 1)
                .arg(*std::max_element(_latencies.begin(), _latencies.end()), 0, 'f', 1);
    }

private:
    QPlainTextEdit *_field;
    QTimer _timer;
    QElapsedTimer _posted;
    QString _typed;
    std::vector<double> _latencies;
};

// Room 12 with `avatars.size()` members, member i's avatar at `avatars[i]`, each having written
// one message.
void serveMembers(FakeChatHub &chat, const QStringList &avatars)
{
    QJsonArray users;
    QJsonArray messages;
    for (int i = 0; i < avatars.size(); ++i) {
        const QString name = QStringLiteral("社員 %1").arg(i + 1);
        QJsonObject user = FakeChatHub::userJson(100 + i, name, "member");
        user.insert("avatar_url", avatars[i]);
        users.append(user);
        QJsonObject message = FakeChatHub::messageJson(401 + i, 100 + i, name,
                                                       QStringLiteral("よろしくお願いします"));
        message.insert("sender_avatar_url", avatars[i]);
        messages.append(message);
    }
    chat.setDefault(FakeChatHub::roomUsers(roomId),
                    Response::json(200,
                                   QJsonObject{{"users", users},
                                               {"room", QJsonObject{{"owner_user_id", 100}}}}));
    serveMessages(chat, messages);
}

bool settled(const QStringList &urls)
{
    for (const QString &url : urls) {
        const AvatarImageCache::State state = AvatarImageCache::instance().state(url);
        if (state == AvatarImageCache::State::loading || state == AvatarImageCache::State::none)
            return false;
    }
    return true;
}

int measurePadded(RealtimeFixture &world)
{
    const QByteArray small =
            encoded(halves(QSize(64, 64), QColor(70, 130, 180), QColor(230, 160, 60)), "PNG");
    struct Room
    {
        const char *name;
        qint64 paddedTo;
        bool announced;
        bool shown;
    };
    // The first room warms up what any room costs the first time (fonts, the screen's code).
    const std::vector<Room> rooms = {
            {"12 small avatars (warming up)", 0, true, false},
            {"12 small avatars", 0, true, true},
            {"12 avatars padded to 120 MB", 120'000'000, true, true},
            {"12 avatars padded to 120 MB, no length announced", 120'000'000, false, true},
    };
    for (const Room &room : rooms) {
        FakeChatHub chat(world.hub);
        PictureHost host(small, room.paddedTo, room.announced);
        QStringList urls;
        for (int i = 0; i < 12; ++i)
            urls.append(QString::fromLatin1(host.url()) + QStringLiteral("?member=%1").arg(i));
        serveMembers(chat, urls);
        AvatarImageCache::instance().clear();
        const long startKb = residentKb();
        ResidentPeak peak;
        LoopStallProbe stall;
        stall.start();
        QElapsedTimer timer;
        timer.start();
        std::unique_ptr<ChatRoomScreen> screen = makeRoom();
        screen->resize(420, 760);
        screen->show();
        KeyProbe keys(screen->composer()->textField());
        const bool done = waitFor([&] { return settled(urls); });
        const double settledMs = msSince(timer);
        waitFor([] { return false; }, 300);
        int shown = 0;
        for (const QString &url : urls)
            shown += AvatarImageCache::instance().state(url) == AvatarImageCache::State::loaded;
        if (!room.shown) {
            screen.reset();
            continue;
        }
        std::printf("%s: %s in %.0f ms, %d of 12 shown, %d fetches; resident memory %.1f MiB "
                    "before, peak +%.1f MiB; longest stall %.1f ms; %s\n",
                    room.name, done ? "every avatar settled" : "NOT settled", settledMs, shown,
                    host.requests(), double(startKb) / 1024.0, double(peak.growthKb()) / 1024.0,
                    stall.longestWallMs(), qPrintable(keys.summary()));
        screen.reset();
    }
    return 0;
}

int measureCostly(RealtimeFixture &world)
{
    FakeChatHub chat(world.hub);
    PictureHost costly(pngInflatingPast(5000, 5000, 32));
    PictureHost small(
            encoded(halves(QSize(64, 64), QColor(70, 130, 180), QColor(230, 160, 60)), "PNG"));
    QStringList urls;
    for (int i = 0; i < 10; ++i)
        urls.append(QString::fromLatin1(costly.url()) + QStringLiteral("?member=%1").arg(i));
    const QString smallUrl = QString::fromLatin1(small.url()) + QStringLiteral("?member=10");
    serveMembers(chat, urls + QStringList{smallUrl});
    AvatarImageCache::instance().clear();
    LoopStallProbe stall;
    stall.start();
    QElapsedTimer timer;
    timer.start();
    std::unique_ptr<ChatRoomScreen> screen = makeRoom();
    screen->resize(420, 760);
    screen->show();
    KeyProbe keys(screen->composer()->textField());
    const bool smallShown = waitFor([&] {
        return AvatarImageCache::instance().state(smallUrl) == AvatarImageCache::State::loaded;
    });
    const double smallMs = msSince(timer);
    int costlyDone = 0;
    for (const QString &url : urls)
        costlyDone += AvatarImageCache::instance().state(url) == AvatarImageCache::State::failed;
    const bool done = waitFor([&] { return settled(urls); }, 300'000);
    std::printf("10 costly avatars and a small one: the small one %s %.0f ms after the room was "
                "made (%d costly settled by then); every costly one %s after %.0f ms; longest "
                "stall %.1f ms; %s\n",
                smallShown ? "shown" : "NOT shown", smallMs, costlyDone,
                done ? "refused" : "NOT settled", msSince(timer), stall.longestWallMs(),
                qPrintable(keys.summary()));
    screen.reset();
    // The room opened again at once, and once more past the minute after which a picture that
    // failed to arrive is asked for again: a refused one is never fetched again in the run.
    const int costlyFetched = costly.requests();
    for (const int afterMs : {0, 61'000}) {
        waitFor([] { return false; }, afterMs);
        screen = makeRoom();
        screen->resize(420, 760);
        screen->show();
        waitFor([&] { return settled(urls); });
        waitFor([] { return false; }, 300);
        screen.reset();
    }
    std::printf("the costly avatars fetched %d times as the room opened, %d times in all after it "
                "opened again at once and 61 s later; the small one %d times\n",
                costlyFetched, costly.requests(), small.requests());
    return smallShown && done ? 0 : 1;
}

int run(QApplication &app, RealtimeFixture &world)
{
    FakeChatHub(world.hub).serveRoom(roomId);
    const QStringList arguments = app.arguments();
    const qsizetype shotAt = arguments.indexOf(QStringLiteral("--shot"));
    const QString shot = shotAt > 0 ? arguments.value(shotAt + 1) : QString();
    if (arguments.contains(QStringLiteral("--crafted")))
        return measureCrafted(world, shot);
    if (arguments.contains(QStringLiteral("--padded")))
        return measurePadded(world);
    if (arguments.contains(QStringLiteral("--costly")))
        return measureCostly(world);

    // The files only: the pictures they are made of are let go before anything is measured.
    const std::vector<Legitimate> pictures = [] {
        const QImage photo = halves(QSize(6000, 4000), QColor(70, 130, 180), QColor(230, 160, 60));
        return std::vector<Legitimate>{
                {"64x64 PNG (for comparison)",
                 encoded(halves(QSize(64, 64), QColor(70, 130, 180), QColor(230, 160, 60)), "PNG")},
                {"6000x4000 JPEG", encoded(photo, "JPEG")},
                {"6000x4000 progressive JPEG", encoded(photo, "JPEG", true)},
                {"6000x4000 PNG", encoded(photo, "PNG")},
                {"6000x4000 BMP", solidBmp(6000, 4000, QColor(70, 130, 180))},
                {"8000x6000 JPEG",
                 encoded(halves(QSize(8000, 6000), QColor(70, 130, 180), QColor(230, 160, 60)),
                         "JPEG")},
        };
    }();
    // "--only <text>": the pictures whose name holds it.
    const qsizetype onlyAt = arguments.indexOf(QStringLiteral("--only"));
    const QString only = onlyAt > 0 ? arguments.value(onlyAt + 1) : QString();
    for (const Legitimate &picture : pictures) {
        if (QString::fromLatin1(picture.name).contains(only))
            measureLegitimate(world, picture);
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    return runChatBench(argc, argv, channel, run);
}

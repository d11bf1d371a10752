// Measures the conversation screen with a room of 10,000 messages, offscreen, against the fake
// hub (pages of 50, written on the UI thread as they are asked for) and the Pusher-protocol test
// server on loopback:
//  - open: from the first page's request reaching the hub to the newest messages painted at the
//    list's end (HTTP, JSON reading and the first layout included), median of 10 screens;
//  - paging: the 199 older pages loaded by scrolling to the top, per page (fetch, merge, anchor);
//  - scrolling: the whole 10,000-message list scrolled in steps of 40 points, one repaint per
//    step, per frame;
//  - memory: resident memory of the screen with 10,000 messages over the same screen with an
//    empty room;
//  - live: from the server writing a "message.sent" frame to its row painted, median of 50
//    messages spaced by the screen's listing gap;
//  - burst: 10,000 "message.sent" frames in one second from a server on its own thread (100
//    every 10 ms) into a room showing its newest page: the read marks it cost, the longest
//    stall of the event loop (the largest gap of a 1 ms timer) from the first frame until all
//    are listed, the time that took, and resident memory before, at its peak, and 2 s after;
//  - long (`--long` alone): one row's layout for texts of every awkward kind (a 2 MiB and a
//    256 KiB line without a break, a text at the display limit in Japanese, in Latin letters
//    without a break, as line breaks alone, as one letter with thousands of combining marks, as
//    emoji sequences; a name, quote and file names of 256 KiB; 10,000 reactions and
//    attachments), median of 20 at 420 and 1,040 points; then a 2,097,151-byte and a 256-KiB
//    "message.sent" from a server on its own thread into an open room while a key is typed
//    into the composer every 20 ms: from the write to the row painted, the longest stall of
//    the event loop, and the longest wait of a typed key for its paint.
//  - long texts (`--long-texts` alone): the room settings page, the participants page and the
//    conversation with every text of the hub's answers 300,000 characters long (names, topics,
//    numbers, webhook names, messages): the window's CPU time from the page pushed to its loads
//    answered and painted, then laid out again at another width and painted, then wheel steps
//    down through its scrolled contents, one repaint each, median and longest of the steps and
//    how many there were;
//  - costs (`--costs` alone): what one grapheme cluster of each kind (a Latin letter, kana,
//    kanji, symbols with a text form such as ★ and ♪, an emoji alone, with a skin tone, a ZWJ
//    sequence, a family, a flag, a letter with combining marks, a kaomoji's pieces) costs in a
//    row's text layout (the row's font and width, its wrapping), as thread CPU time per cluster
//    and as a multiple of a Latin letter, median of 20 layouts of 300 clusters; then a table of
//    ordinary messages (greetings with 10, 50 and 100 emoji, kaomoji, flags, families, Japanese
//    with ★ and ♪) through the real row: whether shown whole, what the display rule counts for
//    it, and its layout time.
#include "bench_timing.h"
#include "chat_bench_world.h"
#include "threaded_pusher_server.h"

#include "support/fake_chat_hub.h"
#include "support/long_texts.h"
#include "support/loop_stall_probe.h"
#include "support/realtime_fixture.h"

#include "chat/screens/chat_room_participants_screen.h"
#include "chat/screens/chat_room_screen.h"
#include "chat/screens/chat_room_settings_screen.h"
#include "chat/screens/message_composer.h"
#include "chat/screens/message_list_model.h"
#include "chat/screens/message_list_view.h"
#include "chat/screens/message_row_delegate.h"
#include "chat/screens/message_row_layout.h"
#include "utils/shown_text.h"
#include "utils/thread_cpu_clock.h"
#include "widgets/navigator.h"
#include "widgets/overlay_host.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QKeyEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyleOptionViewItem>
#include <QTimer>
#include <QUrlQuery>
#include <QWheelEvent>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr qint64 roomId = 12;
constexpr int messageCount = 10000;
constexpr int perPage = 50;
constexpr int pageCount = messageCount / perPage;
const QString channel = QStringLiteral("private-chat.room-12");

using Response = FakeHub::Response;

const char *const texts[] = {
        "お疲れさまです。明日の会議は10時からです。", "資料を共有します。ご確認ください。",
        "了解しました",
        "見積書の件、先方から返事がありました。金額は前回と同じで問題ないそうです。",
        "15時に伺います"};

// Page `page` of the room: page 1 the newest, each page oldest first.
Response pageAnswer(int page)
{
    QJsonArray list;
    if (page <= pageCount) {
        const int last = messageCount - (page - 1) * perPage;
        for (int id = last - perPage + 1; id <= last; ++id)
            list.append(FakeChatHub::messageJson(id, id % 2 ? 3 : 8,
                                                 id % 2 ? QStringLiteral("山田 太郎")
                                                        : QStringLiteral("高橋 健一"),
                                                 QString::fromUtf8(texts[id % 5])));
    }
    return Response::json(200,
                          QJsonObject{{"messages", QJsonObject{{"data", list}}},
                                      {"storage_quota", QJsonObject{{"over", false}}}});
}

double percentile(std::vector<double> values, double share)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(double(values.size()) * share))];
}

// The CPU time this thread has used, in ms: the work itself, without the time other processes
// on a busy machine take from it.
long residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return 0;
}

template<typename Condition>
bool waitFor(Condition condition, int limitMs = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 2);
    }
    return true;
}

// The hub answers each page of the room as it is asked for, so that only the page in flight
// is held as text.
class PagedRoom
{
public:
    explicit PagedRoom(RealtimeFixture &world, bool empty) : _world(world), _empty(empty)
    {
        _answerNext(1);
        QObject::connect(&world.hub, &FakeHub::requestSeen, &world.hub,
                         [this](const FakeHub::Request &request) {
                             if (request.path != FakeChatHub::messages(roomId).path)
                                 return;
                             if (request.query().queryItemValue("page").toInt() == 1)
                                 firstPageSeen.start();
                             // A page 1 asked for again (a backfill) gets page 1 again.
                             const int page = request.query().queryItemValue("page").toInt();
                             _answerNext(page == 1 ? 2 : page + 1);
                         });
    }

    QElapsedTimer firstPageSeen;

private:
    void _answerNext(int page)
    {
        FakeChatHub chat(_world.hub);
        chat.answer(FakeChatHub::messages(roomId),
                    _empty ? pageAnswer(pageCount + 1) : pageAnswer(page));
    }

    RealtimeFixture &_world;
    bool _empty;
};

struct OpenScreen
{
    std::unique_ptr<ChatRoomScreen> screen;
    double firstPaintMs = 0;
};

OpenScreen openRoom(RealtimeFixture &world, PagedRoom &room,
                    ReverbSettings realtime = RealtimeFixture::settings())
{
    FakeChatHub chat(world.hub);
    chat.serveRoom(roomId);
    ChatRoomScreen::Options options;
    options.realtime = std::move(realtime);
    OpenScreen open;
    open.screen = std::make_unique<ChatRoomScreen>(
            ChatRoom::fromJson(FakeChatHub::roomJson(roomId, QStringLiteral("営業部"))), options);
    open.screen->resize(420, 760);
    open.screen->show();
    MessageListView *list = open.screen->messageList();
    waitFor([&] {
        return !open.screen->isLoading()
                && (open.screen->messageModel()->count() == 0
                    || (list->isVisible() && list->distanceToEnd() == 0 && list->offset() > 0));
    });
    list->viewport()->repaint();
    open.firstPaintMs = msSince(room.firstPageSeen);
    return open;
}

void measureOpen(RealtimeFixture &world)
{
    std::vector<double> times;
    for (int run = 0; run < 10; ++run) {
        PagedRoom room(world, false);
        OpenScreen open = openRoom(world, room);
        times.push_back(open.firstPaintMs);
        QObject::disconnect(&world.hub, &FakeHub::requestSeen, nullptr, nullptr);
        world.hub.reset();
        FakeChatHub(world.hub).serveAccount();
    }
    std::printf("open_first_page messages=%d median_ms=%.1f max_ms=%.1f\n", perPage, median(times),
                *std::max_element(times.begin(), times.end()));
}

void pageInEverything(ChatRoomScreen &screen)
{
    MessageListView *list = screen.messageList();
    std::vector<double> times;
    QElapsedTimer all;
    all.start();
    while (screen.messageModel()->count() < messageCount) {
        const int before = screen.messageModel()->count();
        QElapsedTimer timer;
        timer.start();
        list->verticalScrollBar()->setValue(0);
        if (!waitFor([&] { return screen.messageModel()->count() > before; })) {
            std::printf("paging stopped at %d messages\n", before);
            break;
        }
        list->viewport()->repaint();
        times.push_back(msSince(timer));
    }
    std::printf("paging pages=%d total_ms=%.0f per_page_median_ms=%.1f p99_ms=%.1f\n",
                int(times.size()), msSince(all), median(times), percentile(times, 0.99));
}

void scrollThrough(ChatRoomScreen &screen)
{
    MessageListView *list = screen.messageList();
    QScrollBar *bar = list->verticalScrollBar();
    bar->setValue(0);
    list->viewport()->repaint();
    std::vector<double> frames;
    for (int value = 0; value < bar->maximum(); value += 40) {
        QElapsedTimer timer;
        timer.start();
        bar->setValue(value);
        list->viewport()->repaint();
        frames.push_back(msSince(timer));
    }
    std::printf("scroll frames=%d list_height_px=%d frame_median_ms=%.2f p99_ms=%.2f "
                "max_ms=%.2f\n",
                int(frames.size()), bar->maximum(), median(frames), percentile(frames, 0.99),
                *std::max_element(frames.begin(), frames.end()));
}

void liveMessages(RealtimeFixture &world, ChatRoomScreen &screen)
{
    MessageListView *list = screen.messageList();
    list->jumpToEnd();
    std::vector<double> times;
    for (int i = 0; i < 50; ++i) {
        // One message at a time, as a room gets them: messages closer together than the listing
        // gap are listed together.
        waitFor([] { return false; }, int(ChatRoomScreen::liveListingGap.count()) + 10);
        const int before = screen.messageModel()->count();
        QElapsedTimer timer;
        timer.start();
        const int reached = world.server.push(
                channel, QStringLiteral("message.sent"),
                FakeChatHub::messageJson(messageCount + 1 + i, 8, QStringLiteral("高橋 健一"),
                                         QStringLiteral("新着メッセージです")));
        if (reached == 0) {
            std::printf("live: the room's channel is not subscribed\n");
            return;
        }
        waitFor([&] { return screen.messageModel()->count() > before; });
        list->viewport()->repaint();
        times.push_back(msSince(timer));
    }
    std::printf("live_message_to_paint n=50 median_ms=%.2f max_ms=%.2f\n", median(times),
                *std::max_element(times.begin(), times.end()));
}

// The fake hub emptied of what an earlier part of the run left, with the account served and the
// first connection of a threaded server signed for the room's channel.
void freshHubForTheThreadedServer(RealtimeFixture &world)
{
    QObject::disconnect(&world.hub, &FakeHub::requestSeen, nullptr, nullptr);
    world.hub.reset();
    FakeChatHub(world.hub).serveAccount();
    world.signNext(1, channel);
}

// Whether the room's channel gets subscribed on the threaded server's first connection.
bool subscribedOn(ThreadedPusherServer &threaded)
{
    PusherTestServer *server = threaded.server();
    bool subscribed = false;
    waitFor([&] {
        threaded.run([&] {
            subscribed = server->connectionCount() > 0
                    && server->connection(1).channels.contains(channel);
        });
        return subscribed;
    });
    return subscribed;
}

void liveBurst(RealtimeFixture &world)
{
    constexpr int burstCount = 10000;
    constexpr int perTick = 100;
    ThreadedPusherServer threaded;
    PusherTestServer *server = threaded.server();
    if (!threaded.started()) {
        std::printf("burst: the server did not start\n");
        return;
    }
    const ReverbSettings realtime = threaded.settings();
    freshHubForTheThreadedServer(world);
    {
        PagedRoom room(world, false);
        OpenScreen open = openRoom(world, room, realtime);
        ChatRoomScreen &screen = *open.screen;
        if (!subscribedOn(threaded)) {
            std::printf("burst: the room's channel is not subscribed\n");
            return;
        }
        waitFor([] { return false; }, 500);
        const int listedBefore = screen.messageModel()->count();
        const int all = listedBefore + burstCount;
        int readMarks = 0;
        int listedAtLastMark = 0;
        QObject::connect(&world.hub, &FakeHub::requestSeen, &world.hub,
                         [&](const FakeHub::Request &request) {
                             if (request.path != FakeChatHub::markRead(roomId).path)
                                 return;
                             ++readMarks;
                             listedAtLastMark = screen.messageModel()->count();
                         });
        const long beforeKiB = residentKiB();
        long peakKiB = beforeKiB;
        int ticks = 0;
        LoopStallProbe probe([&] {
            if (++ticks % 20 == 0)
                peakKiB = std::max(peakKiB, residentKiB());
        });
        QElapsedTimer elapsed;
        elapsed.start();
        probe.start();
        QMetaObject::invokeMethod(server, [server] {
            auto *writer = new QTimer(server);
            auto written = std::make_shared<int>(0);
            QObject::connect(writer, &QTimer::timeout, server, [server, writer, written] {
                for (int i = 0; i < perTick; ++i, ++*written)
                    server->push(channel, QStringLiteral("message.sent"),
                                 FakeChatHub::messageJson(
                                         20001 + *written, 8, QStringLiteral("通知ボット"),
                                         QStringLiteral("監視アラート #%1").arg(*written)));
                if (*written >= burstCount)
                    writer->deleteLater();
            });
            writer->start(10);
        });
        const bool listed = waitFor([&] { return screen.messageModel()->count() >= all; }, 300'000);
        const double listedMs = msSince(elapsed);
        probe.stop();
        // The mark after the last message; then the memory once the burst is over.
        waitFor([&] { return listedAtLastMark >= all; }, 10'000);
        waitFor([] { return false; }, 2'000);
        const long afterKiB = residentKiB();
        std::printf("burst messages=%d listed=%s all_listed_ms=%.0f read_marks=%d "
                    "last_mark_after_last=%s longest_stall_ms=%.1f\n",
                    burstCount, listed ? "yes" : "no", listedMs, readMarks,
                    listedAtLastMark >= all ? "yes" : "no", probe.longestWallMs());
        std::printf("burst memory before_kib=%ld peak_kib=%ld after_2s_kib=%ld "
                    "after_over_before_mib=%.1f\n",
                    beforeKiB, peakKiB, afterKiB, double(afterKiB - beforeKiB) / 1024.0);
        QObject::disconnect(&world.hub, &FakeHub::requestSeen, nullptr, nullptr);
    }
}

Message::Fields textFields(const QString &content)
{
    Message::Fields fields;
    fields.id = 1;
    fields.userId = 3;
    fields.sender = QStringLiteral("山田 太郎");
    fields.content = content;
    fields.createdAt = QStringLiteral("2025-01-31T09:05:07+09:00");
    return fields;
}

Message textMessage(const QString &content)
{
    return Message(textFields(content));
}

QString repeated(const QString &piece, qsizetype units)
{
    QString text;
    text.reserve(units + piece.size());
    while (text.size() < units)
        text += piece;
    return text.left(units);
}

// One row's layout and paint, CPU time of the GUI thread over 20 runs, for texts of every
// awkward kind.
void measureRowLayouts()
{
    const qsizetype limit = ShownText::messageBudget.units;
    QList<std::pair<const char *, Message>> cases;
    cases.append({"line_2MiB", textMessage(QString(2 * 1024 * 1024, QLatin1Char('x')))});
    cases.append({"line_256KiB", textMessage(QString(256 * 1024, QLatin1Char('x')))});
    cases.append({"japanese_at_limit",
                  textMessage(repeated(QStringLiteral("お疲れさまです。明日の"
                                                      "会議は10時からです。"),
                                       limit))});
    cases.append({"latin_at_limit_no_break", textMessage(QString(limit, QLatin1Char('x')))});
    cases.append({"line_breaks_at_limit", textMessage(QString(limit, QChar::LineSeparator))});
    cases.append({"combining_marks_at_limit",
                  textMessage(QLatin1Char('a') + QString(limit - 1, QChar(0x0301)))});
    cases.append({"emoji_sequences_at_limit",
                  textMessage(repeated(QStringLiteral("👨‍👩‍👧‍👦🇯🇵👍🏽"),
                                       limit))});
    cases.append({"emoji_100000", textMessage(QStringLiteral("👍").repeated(100'000))});
    // A long word with a name and an emoji every 200 letters, as the long texts of the screens'
    // walk are made.
    cases.append({"word_with_emoji_300000", textMessage(LongTexts::text())});
    cases.append({"combining_marks_100000",
                  textMessage(QLatin1Char('a') + QString(100'000, QChar(0x0301)))});
    cases.append(
            {"mentions_and_links_at_limit",
             textMessage(repeated(QStringLiteral("@山田 太郎 https://example.jp/a 03-1234-5678 "),
                                  limit))});
    {
        Message::Fields fields = textFields(QStringLiteral("了解です"));
        fields.sender = QString(256 * 1024, QChar(0x3042));
        fields.replyTo = ReplyTo(false, QString(256 * 1024, QChar(0x3044)),
                                 QString(256 * 1024, QChar(0x3046)));
        for (int i = 0; i < 10000; ++i) {
            fields.attachments.append(Attachment::fromJson(
                    QJsonObject{{"url", "/storage/a.pdf"},
                                {"name", QString(i == 0 ? 256 * 1024 : 20, QChar(0x3048))},
                                {"type", "pdf"}}));
            fields.reactions.append(MessageReaction::fromJson(
                    QJsonObject{{"emoji", "👍"}, {"count", i + 1}, {"users", QJsonArray()}}));
        }
        cases.append({"names_quote_files_reactions_from_outside", Message(fields)});
        const QString emoji = QStringLiteral("👍").repeated(100'000);
        fields.sender = emoji;
        fields.replyTo = ReplyTo(false, emoji, emoji);
        for (int i = 0; i < fields.attachments.size(); ++i) {
            fields.attachments[i] = Attachment::fromJson(QJsonObject{
                    {"url", "/storage/a.pdf"}, {"name", emoji.left(2 * 1000)}, {"type", "pdf"}});
            fields.reactions[i] = MessageReaction::fromJson(QJsonObject{
                    {"emoji", emoji.left(2 * 1000)}, {"count", i + 1}, {"users", QJsonArray()}});
        }
        cases.append({"emoji_names_quote_files_reactions_from_outside", Message(fields)});
    }
    MessageRowLayout::Context context;
    context.font = QApplication::font();
    context.memberNames = QStringList{QStringLiteral("山田 太郎"), QStringLiteral("高橋 健一")};
    context.linkPhones = true;
    context.myId = 7;
    for (const auto &[name, message] : cases) {
        for (const int width : {420, 1040}) {
            std::vector<double> times;
            qsizetype laidOut = 0;
            for (int run = 0; run < 20; ++run) {
                const double start = ThreadCpuClock::nowMs();
                const MessageRowLayout layout(message, width, context);
                times.push_back(ThreadCpuClock::nowMs() - start);
                laidOut = layout.text() ? layout.text()->text().size() : 0;
            }
            // A paint of the row's last 800 pixels (what a window shows of it) once its layout
            // is kept, as the list repaints it.
            MessageListModel model;
            model.replaceAll({message});
            MessageRowDelegate delegate;
            delegate.setMemberNames(context.memberNames);
            delegate.setLinkPhones(true);
            QStyleOptionViewItem option;
            option.font = context.font;
            option.rect = QRect(0, 0, width, 100);
            const QModelIndex index = model.index(0, 0);
            option.rect.setHeight(delegate.sizeHint(option, index).height());
            QImage window(width, 800, QImage::Format_ARGB32_Premultiplied);
            std::vector<double> paints;
            for (int run = 0; run < 20; ++run) {
                QPainter painter(&window);
                painter.setClipRect(window.rect());
                painter.translate(0, 800 - option.rect.height());
                const double start = ThreadCpuClock::nowMs();
                delegate.paint(&painter, option, index);
                paints.push_back(ThreadCpuClock::nowMs() - start);
            }
            std::printf("row_layout case=%s width=%d laid_out_units=%lld cpu_median_ms=%.2f "
                        "cpu_max_ms=%.2f paint_cpu_median_ms=%.2f paint_cpu_max_ms=%.2f\n",
                        name, width, static_cast<long long>(laidOut), median(times),
                        *std::max_element(times.begin(), times.end()), median(paints),
                        *std::max_element(paints.begin(), paints.end()));
        }
    }
}

// Thread CPU time of laying `text` out as a row's text is laid out, median of 20.
double rowTextLayoutMs(const QString &text)
{
    QFont font = QApplication::font();
    font.setPixelSize(15);
    std::vector<double> times;
    for (int run = 0; run < 20; ++run) {
        const double start = ThreadCpuClock::nowMs();
        QTextLayout layout(text, font);
        QTextOption option(Qt::AlignLeft);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.setCacheEnabled(true);
        layout.beginLayout();
        qreal y = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(420 * 0.66 - 24);
            line.setPosition(QPointF(0, y));
            y += line.height();
        }
        layout.endLayout();
        times.push_back(ThreadCpuClock::nowMs() - start);
    }
    return median(times);
}

// What each kind of grapheme cluster costs in a row's layout, against a Latin letter.
void measureClusterCosts()
{
    const QList<std::pair<const char *, QString>> kinds = {
            {"latin letter", QStringLiteral("a")},
            {"latin word and space", QStringLiteral("word ")},
            {"hiragana", QStringLiteral("あ")},
            {"kanji", QStringLiteral("漢")},
            {"kaomoji piece", QStringLiteral("＾")},
            {"star (text form)", QStringLiteral("★")},
            {"note (text form)", QStringLiteral("♪")},
            {"check mark", QStringLiteral("✓")},
            {"telephone sign", QStringLiteral("☎")},
            {"telephone sign as emoji (VS16)", QStringLiteral("☎️")},
            {"hot beverage (emoji form by default)", QStringLiteral("☕")},
            {"white star (emoji form by default)", QStringLiteral("⭐")},
            {"keycap", QStringLiteral("1️⃣")},
            {"emoji", QStringLiteral("👍")},
            {"emoji with skin tone", QStringLiteral("👍🏽")},
            {"ZWJ sequence", QStringLiteral("🙇‍♀️")},
            {"family", QStringLiteral("👨‍👩‍👧‍👦")},
            {"flag", QStringLiteral("🇯🇵")},
            {"letter with 1 combining mark", QStringLiteral("é")},
            {"letter with 8 combining marks", QStringLiteral("a") + QString(8, QChar(0x0301))},
    };
    constexpr int clusters = 300;
    double letterUs = 0;
    for (const auto &[name, cluster] : kinds) {
        const QString text = cluster.repeated(clusters);
        rowTextLayoutMs(text); // the font's glyphs loaded once, as a room has them
        const double perClusterUs = rowTextLayoutMs(text) * 1000.0 / clusters;
        if (letterUs == 0)
            letterUs = perClusterUs;
        // A one-line text is measured and elided again at every paint.
        QFont font = QApplication::font();
        font.setPixelSize(15);
        const QFontMetricsF metrics(font);
        std::vector<double> elides;
        for (int run = 0; run < 20; ++run) {
            const double start = ThreadCpuClock::nowMs();
            const QString elided = metrics.elidedText(text, Qt::ElideRight, 100'000);
            elides.push_back(ThreadCpuClock::nowMs() - start);
        }
        std::printf("cluster_cost kind=\"%s\" units=%lld us_per_cluster=%.3f letters=%.1f "
                    "elide_us_per_cluster=%.3f counted=%lld\n",
                    name, static_cast<long long>(cluster.size()), perClusterUs,
                    perClusterUs / letterUs, median(elides) * 1000.0 / clusters,
                    static_cast<long long>(ShownText::costOf(cluster)));
    }
}

// Ordinary messages through the real row: shown whole or cut, what the display rule counts,
// and their layout time.
void measureOrdinaryMessages()
{
    const QString bow = QStringLiteral("🙇‍♀️");
    const QList<std::pair<const char *, QString>> messages = {
            {"greeting with 10 emoji",
             QStringLiteral("了解です") + QStringLiteral("👍").repeated(10)},
            {"greeting with 50 bows", QStringLiteral("おめでとうございます") + bow.repeated(50)},
            {"greeting with 100 bows", QStringLiteral("おめでとうございます") + bow.repeated(100)},
            {"greeting with 100 mixed emoji",
             QStringLiteral("お誕生日おめでとう！")
                     + QStringLiteral("🎉🎂🥳👏🏻").repeated(25)},
            {"kaomoji", QStringLiteral("ありがとう(＾▽＾)／ よろしく(￣▽￣)ノ ").repeated(8)},
            {"flags", QStringLiteral("🇯🇵🇺🇸🇬🇧🇫🇷🇩🇪").repeated(20)},
            {"families", QStringLiteral("家族旅行👨‍👩‍👧‍👦").repeated(30)},
            {"japanese with stars and notes",
             QStringLiteral("★本日のおすすめ★ 新曲♪ ✓確認済み ☎内線 ").repeated(20)},
            {"400 letters of japanese with emoji",
             QStringLiteral("明日の会議は10時からです😊よろしくお願いします🙏").repeated(16)},
    };
    MessageRowLayout::Context context;
    context.font = QApplication::font();
    context.myId = 7;
    for (const auto &[name, text] : messages) {
        std::vector<double> times;
        bool whole = false;
        for (int run = 0; run < 20; ++run) {
            const double start = ThreadCpuClock::nowMs();
            const MessageRowLayout layout(textMessage(text), 420, context);
            times.push_back(ThreadCpuClock::nowMs() - start);
            whole = !layout.isTextCut();
        }
        std::printf(
                "ordinary case=\"%s\" units=%lld counted=%lld shown=%s layout_cpu_median_ms=%.2f "
                "max_ms=%.2f\n",
                name, static_cast<long long>(text.size()),
                static_cast<long long>(ShownText::costOf(text)), whole ? "whole" : "CUT",
                median(times), *std::max_element(times.begin(), times.end()));
    }
}

// An own message put into the composer to edit, whole however long: the time until the composer
// holds it and has painted, then the latency of a typed key.
void measureEditingLongMessages()
{
    const QList<std::pair<const char *, QString>> texts = {
            {"6,004 letters of japanese", QStringLiteral("議事録：").repeated(1501)},
            {"256 KiB line", QString(256 * 1024, QLatin1Char('x'))},
            {"2 MiB line", QString(2 * 1024 * 1024, QLatin1Char('x'))},
            {"134 emoji", QStringLiteral("👍").repeated(134)},
    };
    for (const auto &[name, text] : texts) {
        MessageComposer composer(MessageComposer::Conversation{});
        composer.resize(420, 200);
        composer.show();
        waitFor([] { return false; }, 50);
        Message::Fields fields = textFields(text);
        fields.userId = 7;
        const double start = ThreadCpuClock::nowMs();
        QElapsedTimer wall;
        wall.start();
        composer.startEdit(Message(fields));
        composer.repaint();
        composer.textField()->viewport()->repaint();
        const double editCpu = ThreadCpuClock::nowMs() - start;
        const double editWall = msSince(wall);
        std::vector<double> keys;
        for (int i = 0; i < 10; ++i) {
            QElapsedTimer key;
            key.start();
            QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
            QCoreApplication::sendEvent(composer.textField(), &press);
            composer.textField()->viewport()->repaint();
            keys.push_back(msSince(key));
        }
        std::printf("editing case=\"%s\" units=%lld held_whole=%s to_composer_cpu_ms=%.1f "
                    "wall_ms=%.1f key_median_ms=%.1f key_max_ms=%.1f\n",
                    name, static_cast<long long>(text.size()),
                    composer.textField()->toPlainText().startsWith(text) ? "yes" : "NO", editCpu,
                    editWall, median(keys), *std::max_element(keys.begin(), keys.end()));
    }
}

// A 2,097,151-byte and a 256-KiB live message into an open room while a key is typed into the
// composer every 20 ms.
void liveLongMessages(RealtimeFixture &world)
{
    ThreadedPusherServer threaded;
    PusherTestServer *server = threaded.server();
    if (!threaded.started()) {
        std::printf("long: the server did not start\n");
        return;
    }
    freshHubForTheThreadedServer(world);
    PagedRoom room(world, false);
    OpenScreen open = openRoom(world, room, threaded.settings());
    ChatRoomScreen &screen = *open.screen;
    if (!subscribedOn(threaded)) {
        std::printf("long: the room's channel is not subscribed\n");
        return;
    }
    QPlainTextEdit *field = screen.composer()->textField();
    field->setFocus();
    for (const qint64 bytes : {qint64(2 * 1024 * 1024 - 1), qint64(256 * 1024)}) {
        waitFor([] { return false; }, 300);
        const int before = screen.messageModel()->count();
        double longestKeyMs = 0;
        int keys = 0;
        LoopStallProbe probe;
        // A key typed, then the field painted: what the user waits for.
        QTimer typist;
        QObject::connect(&typist, &QTimer::timeout, &typist, [&] {
            QElapsedTimer key;
            key.start();
            QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
            QApplication::sendEvent(field, &press);
            field->viewport()->repaint();
            longestKeyMs = std::max(longestKeyMs, msSince(key));
            ++keys;
        });
        QElapsedTimer elapsed;
        elapsed.start();
        probe.start();
        typist.start(20);
        QMetaObject::invokeMethod(server, [server, bytes, before] {
            server->sendLargeMessage(1, channel, bytes, 1000 + before);
        });
        const bool listed =
                waitFor([&] { return screen.messageModel()->count() > before; }, 300'000);
        screen.messageList()->viewport()->repaint();
        const double paintedMs = msSince(elapsed);
        // The keys typed while the message came in, and a little after.
        waitFor([] { return false; }, 200);
        probe.stop();
        typist.stop();
        const Message &shown = screen.messageModel()->messageAt(screen.messageModel()->count() - 1);
        std::printf("long_live bytes=%lld listed=%s content_units=%lld write_to_paint_ms=%.0f "
                    "longest_stall_ms=%.1f keys=%d longest_key_to_paint_ms=%.1f\n",
                    static_cast<long long>(bytes), listed ? "yes" : "no",
                    static_cast<long long>(shown.content().size()), paintedMs,
                    probe.longestWallMs(), keys, longestKeyMs);
        field->clear();
    }
}

// One page pushed in a window of 480 x 1000 against the hub answering with long texts, until
// `loaded`; then the wheel turned down through the page's tallest scroll area.
void measureLongTextPage(const char *texts, const char *name, QWidget *page,
                         const std::function<bool()> &loaded)
{
    OverlayHost host;
    host.navigator()->setRoot(new QWidget);
    host.resize(480, 1000);
    host.show();
    waitFor([] { return false; }, 100);
    const double start = ThreadCpuClock::nowMs();
    QElapsedTimer wall;
    wall.start();
    auto pushed = [](Navigator *navigator, QWidget *shown) -> QCoro::Task<> {
        co_await navigator->push(shown);
    }(host.navigator(), page);
    const bool shown = waitFor(loaded, 60'000);
    host.repaint();
    const double openCpu = ThreadCpuClock::nowMs() - start;
    const double openWall = msSince(wall);
    // Laid out again at another width and painted: the page's own layout, without the answers'
    // reading that opening it includes.
    const double relayoutStart = ThreadCpuClock::nowMs();
    host.resize(470, 1000);
    QCoreApplication::sendPostedEvents();
    host.repaint();
    const double relayoutCpu = ThreadCpuClock::nowMs() - relayoutStart;
    QAbstractScrollArea *tallest = nullptr;
    for (QAbstractScrollArea *area : page->findChildren<QAbstractScrollArea *>()) {
        if (area->isVisibleTo(page) && area->viewport()->height() > 200
            && (!tallest
                || area->verticalScrollBar()->maximum() > tallest->verticalScrollBar()->maximum()))
            tallest = area;
    }
    std::vector<double> steps;
    const int height = tallest ? tallest->verticalScrollBar()->maximum() : 0;
    if (tallest) {
        tallest->verticalScrollBar()->setValue(0);
        QWidget *viewport = tallest->viewport();
        const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
        while (tallest->verticalScrollBar()->value() < tallest->verticalScrollBar()->maximum()
               && steps.size() < 2000) {
            const double before = ThreadCpuClock::nowMs();
            QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(viewport, &wheel);
            viewport->repaint();
            steps.push_back(ThreadCpuClock::nowMs() - before);
        }
    }
    std::printf("long_texts texts=%s page=%s loaded=%s open_cpu_ms=%.1f open_wall_ms=%.1f "
                "relayout_cpu_ms=%.1f scrolled_px=%d wheel_steps=%zu step_cpu_median_ms=%.2f "
                "step_cpu_max_ms=%.2f\n",
                texts, name, shown ? "yes" : "NO", openCpu, openWall, relayoutCpu, height,
                steps.size(), steps.empty() ? 0.0 : median(steps),
                steps.empty() ? 0.0 : *std::max_element(steps.begin(), steps.end()));
    host.navigator()->popUntilFirst();
    waitFor([] { return false; }, 200);
}

// The three pages with the hub's ordinary texts ("short"), then with every text long. The fake
// hub, on the window's thread here, makes each long answer once: the pages are opened once
// before they are measured, so that the figures are the application's work alone.
void measureLongTexts(RealtimeFixture &world)
{
    FakeChatHub chat(world.hub);
    chat.serveRoom(roomId);
    auto made = std::make_shared<QHash<QByteArray, FakeHub::Response>>();
    const FakeHub::AnswerFilter lengthen = [made](const FakeHub::Request &request,
                                                  FakeHub::Response response) {
        const QByteArray key = response.body;
        if (!made->contains(key))
            made->insert(key, LongTexts::filter()(request, std::move(response)));
        return made->value(key);
    };
    for (const int round : {0, 1, 2}) {
        const bool longTexts = round > 0;
        world.hub.setAnswerFilter(longTexts ? lengthen : FakeHub::AnswerFilter());
        const QJsonObject json = FakeChatHub::roomJson(roomId, "営業部");
        const ChatRoom room = ChatRoom::fromJson(
                longTexts ? LongTexts::lengthened(json, QString()).toObject() : json);
        const qsizetype webhookLoads = chat.seen(FakeChatHub::webhooks(roomId)).size();
        const char *texts = round == 0 ? "short" : round == 1 ? "long_first" : "long";
        measureLongTextPage(texts, "room_settings", new ChatRoomSettingsScreen(room), [&] {
            return chat.seen(FakeChatHub::webhooks(roomId)).size() > webhookLoads;
        });
        auto *participants = new ChatRoomParticipantsScreen(room);
        measureLongTextPage(texts, "participants", participants, [participants] {
            return participants->findChild<QWidget *>(QStringLiteral("ParticipantMemberRow"));
        });
        ChatRoomScreen::Options options;
        options.realtime = RealtimeFixture::settings();
        auto *conversation = new ChatRoomScreen(room, options);
        measureLongTextPage(texts, "conversation", conversation,
                            [conversation] { return conversation->messageModel()->count() == 2; });
    }
    world.hub.setAnswerFilter({});
}

int run(QApplication &app, RealtimeFixture &world)
{
    // "--burst" runs the burst alone, "--long" the long messages alone.
    if (app.arguments().contains(QStringLiteral("--burst"))) {
        liveBurst(world);
        return 0;
    }
    if (app.arguments().contains(QStringLiteral("--long-texts"))) {
        measureLongTexts(world);
        return 0;
    }
    if (app.arguments().contains(QStringLiteral("--costs"))) {
        measureClusterCosts();
        measureOrdinaryMessages();
        measureEditingLongMessages();
        return 0;
    }
    if (app.arguments().contains(QStringLiteral("--long"))) {
        measureRowLayouts();
        liveLongMessages(world);
        return 0;
    }
    measureOpen(world);

    const long startKiB = residentKiB();
    PagedRoom emptyRoom(world, true);
    OpenScreen empty = openRoom(world, emptyRoom);
    const long emptyKiB = residentKiB();
    QObject::disconnect(&world.hub, &FakeHub::requestSeen, nullptr, nullptr);
    world.hub.reset();
    FakeChatHub(world.hub).serveAccount();

    PagedRoom fullRoom(world, false);
    OpenScreen full = openRoom(world, fullRoom);
    pageInEverything(*full.screen);
    scrollThrough(*full.screen);
    const long fullKiB = residentKiB();
    std::printf("memory empty_room_kib=%ld (start %ld) room_%d_kib=%ld extra_mib=%.1f\n", emptyKiB,
                startKiB, full.screen->messageModel()->count(), fullKiB,
                double(fullKiB - emptyKiB) / 1024.0);

    waitFor([&] {
        const int last = world.server.connectionCount();
        return last > 0 && world.server.connection(last).channels.contains(channel);
    });
    liveMessages(world, *full.screen);
    full.screen.reset();
    empty.screen.reset();
    liveBurst(world);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    return runChatBench(argc, argv, channel, run);
}

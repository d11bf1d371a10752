// Measures the chat room list with 2,000 rooms, offscreen:
//  - build and paint: the rooms turned into rows (flavour filter, order, row texts), the list
//    filled and its first frame painted, median of 20 fresh lists, in both orders;
//  - a poll that changes one room: the whole answer turned into rows again and handed to the
//    list, then the repaint; how many rows were told to change, whether the list was reset, and
//    how many rows were painted, for an unread count changed in place and for a new message that
//    lifts a room to the top;
//  - reading the hub's answer (JSON text to records), median of 20;
//  - the screen against a local hub: from the page's creation to 2,000 rooms on screen (HTTP on
//    127.0.0.1, the fake hub writing its answer on the same thread, and JSON reading included),
//    and a refresh that changes one room.
#include "support/counting_room_list_delegate.h"
#include "support/fake_chat_hub.h"
#include "support/fake_hub.h"

#include "chat/screens/chat_room_list_screen.h"
#include "chat/screens/room_list_model.h"
#include "chat/screens/room_list_row.h"
#include "chat/screens/room_list_view.h"
#include "theme/app_theme.h"
#include "utils/hub_http.h"
#include "utils/preferences_store.h"
#include "variant/app_variant.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QToolButton>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int roomCount = 2000;
constexpr int runs = 20;
const char *const names[] = {
        "営業部", "総務",   "カスタマーサポート", "開発チーム", "経理",
        "人事",   "design", "大阪支社",           "広報",       "情報システム"};

QJsonObject roomJson(int i, int unread, const QString &message)
{
    QJsonObject json = FakeChatHub::roomJson(
            1000 + i, QStringLiteral("%1 %2").arg(QString::fromUtf8(names[i % 10])).arg(i));
    json.insert("unread_count", unread);
    json.insert("has_phone_number", i % 3 == 0);
    json.insert("is_group_room", i % 2 == 0);
    json.insert("messages", QJsonArray{QJsonObject{{"content", message}}});
    return json;
}

QJsonArray roomsJson()
{
    QJsonArray rooms;
    for (int i = 0; i < roomCount; ++i)
        rooms.append(roomJson(i, i % 7, QStringLiteral("明日の会議は10時からです（%1）").arg(i)));
    return rooms;
}

QList<ChatRoom> roomsFrom(const QJsonArray &json)
{
    QList<ChatRoom> rooms;
    for (const QJsonValue &value : json)
        rooms.append(ChatRoom::fromJson(value.toObject()));
    return rooms;
}

QList<RoomListRow> rowsFor(const QList<ChatRoom> &rooms, RoomSortMode mode)
{
    QList<RoomListRow> rows;
    for (const ChatRoom &room : roomsForDisplay(rooms, mode, AppVariant::chat))
        rows.append(RoomListRow::forRoom(room, AppVariant::chat));
    return rows;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double msSince(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// Reading the hub's answer: the JSON text of 2,000 rooms into records.
void readAnswer(const QJsonArray &rooms)
{
    const QByteArray body =
            QJsonDocument(QJsonObject{{"rooms", rooms}}).toJson(QJsonDocument::Compact);
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        const QJsonArray parsed =
                QJsonDocument::fromJson(body).object().value(QStringLiteral("rooms")).toArray();
        const QList<ChatRoom> records = roomsFrom(parsed);
        times.push_back(msSince(timer));
        if (records.size() != roomCount)
            std::printf("read %lld rooms\n", static_cast<long long>(records.size()));
    }
    std::printf("read_answer bytes=%lld median_ms=%.1f\n", static_cast<long long>(body.size()),
                median(times));
}

void buildAndPaint(const QList<ChatRoom> &rooms, RoomSortMode mode, const char *label)
{
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        RoomListView view(76);
        view.resize(420, 700);
        view.show();
        settle();
        QElapsedTimer timer;
        timer.start();
        view.setRows(rowsFor(rooms, mode));
        view.viewport()->repaint();
        times.push_back(msSince(timer));
    }
    std::printf("build_and_paint_%s rooms=%d median_ms=%.1f\n", label, roomCount, median(times));
}

// Hands the list a poll answer in which `change` altered the rooms, and reports the cost and
// what the view was told.
template<typename Change>
void pollChange(const QJsonArray &base, Change change, const char *label)
{
    RoomListView view(76);
    auto *delegate = new CountingRoomListDelegate(76, &view);
    view.setItemDelegate(delegate);
    view.resize(420, 700);
    view.show();
    view.setRows(rowsFor(roomsFrom(base), RoomSortMode::recency));
    settle();
    view.viewport()->repaint();

    QJsonArray changed = base;
    change(changed);
    const QList<ChatRoom> rooms = roomsFrom(changed);
    QSignalSpy resets(view.rowModel(), &QAbstractItemModel::modelReset);
    QSignalSpy changes(view.rowModel(), &QAbstractItemModel::dataChanged);
    QSignalSpy moves(view.rowModel(), &QAbstractItemModel::rowsMoved);
    delegate->painted.clear();
    QElapsedTimer timer;
    timer.start();
    view.setRows(rowsFor(rooms, RoomSortMode::recency));
    settle();
    const double ms = msSince(timer);
    std::printf("poll_%s rows_changed=%lld rows_moved=%lld resets=%lld rows_painted=%d "
                "ms=%.1f\n",
                label, static_cast<long long>(changes.size()), static_cast<long long>(moves.size()),
                static_cast<long long>(resets.size()), int(delegate->painted.size()), ms);
}

void throughTheScreen(const QJsonArray &rooms)
{
    FakeHub hub;
    if (!hub.start())
        return;
    HubHttp::setBaseUrl(hub.baseUrl());
    FakeChatHub chat(hub);
    chat.serveAccount();
    chat.setDefault(FakeChatHub::rooms(),
                    FakeHub::Response::json(200, QJsonObject{{"rooms", rooms}}));

    QElapsedTimer timer;
    double seenMs = 0;
    QObject::connect(&hub, &FakeHub::requestSeen, &hub, [&](const FakeHub::Request &request) {
        if (request.path == FakeChatHub::rooms().path && seenMs == 0)
            seenMs = msSince(timer);
    });
    timer.start();
    ChatRoomListScreen screen;
    screen.resize(420, 760);
    screen.show();
    const double constructedMs = msSince(timer);
    auto *body = screen.findChild<QStackedWidget *>(QStringLiteral("roomsBody"));
    while (body->currentWidget() != screen.roomsView())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    screen.roomsView()->viewport()->repaint();
    const double firstMs = msSince(timer);

    QJsonArray changed = rooms;
    changed[2] = roomJson(2, 42, QStringLiteral("明日の会議は10時からです（2）"));
    chat.setDefault(FakeChatHub::rooms(),
                    FakeHub::Response::json(200, QJsonObject{{"rooms", changed}}));
    QSignalSpy changes(screen.roomsView()->rowModel(), &QAbstractItemModel::dataChanged);
    QSignalSpy resets(screen.roomsView()->rowModel(), &QAbstractItemModel::modelReset);
    timer.restart();
    screen.findChild<QToolButton *>(QStringLiteral("refreshButton"))->click();
    while (changes.isEmpty() && timer.elapsed() < 10'000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    settle();
    std::printf("screen_built_ms=%.1f rooms_asked_at_ms=%.1f screen_first_list_ms=%.1f "
                "refresh_one_changed_ms=%.1f "
                "rows_changed=%lld resets=%lld\n",
                constructedMs, seenMs, firstMs, msSince(timer),
                static_cast<long long>(changes.size()), static_cast<long long>(resets.size()));
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    applyAppTheme(application);
    QTemporaryDir dir;
    PreferencesStore::openAt(dir.filePath(QStringLiteral("preferences.json")));
    AppVariant::setCurrent(AppVariant::chat);

    const QJsonArray json = roomsJson();
    const QList<ChatRoom> rooms = roomsFrom(json);
    readAnswer(json);
    buildAndPaint(rooms, RoomSortMode::recency, "recency");
    buildAndPaint(rooms, RoomSortMode::name, "name");

    pollChange(
            json,
            [](QJsonArray &changed) {
                changed[3] = roomJson(3, 99, QStringLiteral("明日の会議は10時からです（3）"));
            },
            "unread_changed_in_place");
    pollChange(
            json,
            [](QJsonArray &changed) {
                const QJsonValue lifted = roomJson(500, 1, QStringLiteral("新しいメッセージ"));
                changed.removeAt(500);
                changed.prepend(lifted);
            },
            "new_message_lifts_a_room");
    pollChange(
            json, [](QJsonArray &) {}, "nothing_changed");
    throughTheScreen(json);
    return 0;
}

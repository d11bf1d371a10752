// Measures the realtime client against the Pusher-protocol test server on loopback, the server
// on a thread of its own:
//  - throughput: bursts of 100,000 small frames; frames per second the client parses and hands
//    to its listener, per second of UI-thread CPU time and per second of wall time;
//  - latency: 2,000 frames one at a time, from the server writing a frame to the listener
//    being called; median and 99th percentile.
// Console lines go to stderr; run with 2>/dev/null.
#include "threaded_pusher_server.h"

#include "support/pusher_test_server.h"
#include "support/task_runner.h"

#include "chat/realtime/reverb_service.h"
#include "chat/realtime/reverb_settings.h"
#include "utils/thread_cpu_clock.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

constexpr int burstFrames = 100'000;
constexpr int bursts = 5;
constexpr int latencySamples = 2'000;
const QString channel = QStringLiteral("bench");

qint64 steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
}

// Runs `work` on the server's thread and waits for it.
template<typename Work>
void onServer(PusherTestServer *server, Work work)
{
    QMetaObject::invokeMethod(server, work, Qt::BlockingQueuedConnection);
}

// Processes events until `done` holds; false after 30 s.
template<typename Done>
bool waitFor(Done done)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    ThreadedPusherServer threaded;
    PusherTestServer *server = threaded.server();
    if (!threaded.started()) {
        std::fprintf(stderr, "the test server did not start\n");
        return 1;
    }

    const ReverbSettings settings = threaded.settings();
    ReverbService client(settings);
    int received = 0;
    qint64 lastLatencyNs = -1;
    QObject::connect(&client, &ReverbService::messages, &client, [&](const QJsonObject &frame) {
        if (frame.value("channel").toString() != channel)
            return;
        ++received;
        const QJsonObject data =
                QJsonDocument::fromJson(frame.value("data").toString().toUtf8()).object();
        const qint64 sentAt = qint64(data.value("sent_ns").toDouble());
        if (sentAt > 0)
            lastLatencyNs = steadyNs() - sentAt;
    });
    runTask(client.connect());
    runTask(client.subscribe(channel));
    bool subscribed = false;
    if (!waitFor([&] {
            onServer(server,
                     [&] { subscribed = server->connection(1).channels.contains(channel); });
            return subscribed;
        })) {
        std::fprintf(stderr, "no subscription\n");
        return 1;
    }

    // Throughput: the server writes a burst as fast as it can.
    const QString small = QStringLiteral(
            R"({"event":"message.sent","channel":"bench","data":"{\"id\":1,\"content\":\"ok\"}"})");
    std::vector<double> perCpuSecond;
    std::vector<double> perWallSecond;
    for (int burst = 0; burst < bursts; ++burst) {
        received = 0;
        const double cpuStart = ThreadCpuClock::nowMs() / 1e3;
        const qint64 wallStart = steadyNs();
        QMetaObject::invokeMethod(server, [&] {
            for (int i = 0; i < burstFrames; ++i)
                server->sendText(1, small);
        });
        if (!waitFor([&] { return received == burstFrames; })) {
            std::fprintf(stderr, "burst %d: %d of %d frames\n", burst, received, burstFrames);
            return 1;
        }
        const double cpu = ThreadCpuClock::nowMs() / 1e3 - cpuStart;
        const double wall = double(steadyNs() - wallStart) / 1e9;
        perCpuSecond.push_back(burstFrames / cpu);
        perWallSecond.push_back(burstFrames / wall);
    }

    // Latency: one frame in flight at a time.
    std::vector<double> latenciesUs;
    for (int i = 0; i < latencySamples; ++i) {
        lastLatencyNs = -1;
        QMetaObject::invokeMethod(server, [server] {
            const QString data = QStringLiteral(R"({"id":1,"sent_ns":%1})").arg(steadyNs());
            const QJsonObject frame{
                    {"event", "message.sent"}, {"channel", channel}, {"data", data}};
            server->sendText(
                    1, QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact)));
        });
        if (!waitFor([&] { return lastLatencyNs >= 0; })) {
            std::fprintf(stderr, "latency sample %d lost\n", i);
            return 1;
        }
        latenciesUs.push_back(double(lastLatencyNs) / 1e3);
    }
    std::sort(latenciesUs.begin(), latenciesUs.end());

    std::printf(
            "throughput: frames_per_ui_cpu_s=%.0f frames_per_wall_s=%.0f (median of %d bursts of "
            "%d)\n",
            median(perCpuSecond), median(perWallSecond), bursts, burstFrames);
    std::printf("latency: median_us=%.0f p99_us=%.0f (%d frames)\n",
                latenciesUs[latenciesUs.size() / 2], latenciesUs[latenciesUs.size() * 99 / 100],
                latencySamples);

    client.disconnect();
    return 0;
}

// Measures the real SIP engine against local peers (run by hand; needs kamailio and sipp), side
// by side with sipp doing the same SIP exchange on the same kamailio (UDP), so that the engine's
// own cost shows:
//  - "register" to REGISTERED with a new engine core (challenge and answer), and again on the
//    existing core (one REGISTER with the credentials it has), median of 20;
//  - "call" to CONFIRMED with sipp answering at once behind the proxy, median of 20;
//  - the answer to the first RTP packet the engine sends (no capture device: its silent file),
//    as the far end's media port receives it: from sipp's 200 OK for an outgoing call, from
//    "answer" for an incoming one, median of 20 each;
//  - the process's CPU use while registered and idle for 30 s, as % of one core;
//  - what the UDP keep-alive costs: the datagrams and bytes between the engine and kamailio
//    while registered with a short keep-alive interval, and the CPU use meanwhile.
#include "bench_module_path.h"
#include "engine_invoke.h"
#include "sip/engine/engine_test_arguments.h"
#include "sip/engine/sip_engine_module.h"
#include "spin_until.h"
#include "support/kamailio_server.h"
#include "support/rtp_listener.h"
#include "support/sipp_peer.h"
#include "support/task_runner.h"
#include "support/udp_relay.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QRegularExpression>
#include <QTimer>

#include <qcorotask.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

namespace {
constexpr int rounds = 20;
constexpr int waitMs = 15000;
constexpr int idleSeconds = 30;
constexpr int keepAliveSeconds = 2;
constexpr int keepAliveRounds = 10;

void spinFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void invoke(SipEngineChannel &engine, const QString &method, const QVariantMap &arguments = {})
{
    invokeEngineOrThrow(engine, method, arguments, waitMs);
}

struct Figures
{
    std::vector<double> values;

    void add(double value) { values.push_back(value); }
    double median() const
    {
        std::vector<double> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        return sorted.empty() ? 0 : sorted[sorted.size() / 2];
    }
    double min() const { return *std::min_element(values.begin(), values.end()); }
    double max() const { return *std::max_element(values.begin(), values.end()); }
};

double processCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The process's CPU use over the given time of an idle event loop, as % of one core.
double cpuWhileIdle(int seconds)
{
    const double cpuBefore = processCpuSeconds();
    QElapsedTimer idle;
    idle.start();
    spinFor(seconds * 1000);
    return 100.0 * (processCpuSeconds() - cpuBefore) / (double(idle.nsecsElapsed()) / 1e9);
}

// One SIP message in sipp's message log: when, whether sipp sent it, and its first line.
struct LoggedMessage
{
    double ms = 0;
    bool sent = false;
    QString firstLine;
};

// sipp's message log: blocks opened by a line of dashes with the date and time, then a line
// saying whether the message was sent or received, a blank line and the message.
std::vector<LoggedMessage> loggedMessages(const QString &log)
{
    static const QRegularExpression block(QStringLiteral(
            "-{10,} (\\d{4}-\\d\\d-\\d\\d)\\s+(\\d\\d:\\d\\d:\\d\\d)\\.(\\d{6})[^\\n]*\\n"
            "([^\\n]*)\\n\\s*\\n([^\\n]*)"));
    std::vector<LoggedMessage> messages;
    for (auto it = block.globalMatch(log); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const QDateTime second = QDateTime::fromString(
                match.captured(1) + QLatin1Char(' ') + match.captured(2), "yyyy-MM-dd HH:mm:ss");
        messages.push_back(
                {double(second.toMSecsSinceEpoch()) + match.captured(3).toDouble() / 1000,
                 match.captured(4).contains(QLatin1String("sent")), match.captured(5).trimmed()});
    }
    return messages;
}

// The time from the n-th message sipp sent whose first line starts with `request` to the next
// message it received whose first line starts with `response`.
double exchangeMs(const std::vector<LoggedMessage> &messages, const QString &request, int n,
                  const QString &response)
{
    int seen = 0;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        if (!messages[i].sent || !messages[i].firstLine.startsWith(request) || seen++ != n)
            continue;
        for (std::size_t j = i + 1; j < messages.size(); ++j) {
            if (!messages[j].sent && messages[j].firstLine.startsWith(response))
                return messages[j].ms - messages[i].ms;
        }
    }
    throw std::runtime_error("sipp's log lacks the exchange " + request.toStdString() + " -> "
                             + response.toStdString());
}

// When sipp sent its n-th message whose first line starts with `firstLine`.
double sentAtMs(const std::vector<LoggedMessage> &messages, const QString &firstLine)
{
    for (const LoggedMessage &message : messages) {
        if (message.sent && message.firstLine.startsWith(firstLine))
            return message.ms;
    }
    throw std::runtime_error("sipp's log lacks a sent " + firstLine.toStdString());
}

// The first voice packet (PCMU) at the far end's media port.
std::optional<RtpListener::Packet> firstVoice(RtpListener &farEnd)
{
    return farEnd.first(0);
}

void printOne(const char *what, const Figures &figures)
{
    std::printf("| %s | %.1f ms (%.1f–%.1f) | | |\n", what, figures.median(), figures.min(),
                figures.max());
}

void runSipp(SippPeer &peer, bool started)
{
    if (!started)
        throw std::runtime_error(peer.problem().toStdString());
    if (!peer.waitForFinished(waitMs) || peer.exitCode() != 0)
        throw std::runtime_error("sipp failed: " + peer.report().toStdString());
}

QString benchScenario(const QString &name)
{
    return QStringLiteral(TAMSEL_BENCH_SIPP_SCENARIOS "/") + name;
}

void printRow(const char *what, const Figures &engine, const Figures &sipp)
{
    std::printf("| %s | %.1f ms (%.1f–%.1f) | %.2f ms (%.2f–%.2f) | %.1f ms |\n", what,
                engine.median(), engine.min(), engine.max(), sipp.median(), sipp.min(), sipp.max(),
                engine.median() - sipp.median());
}
} // namespace

int main(int argc, char **argv)
{
    useBuildSipEngineModule();
    QCoreApplication application(argc, argv);
    KamailioServer server(QList<KamailioServer::User>{{"alice", "alicepw"}});
    if (!server.start()) {
        std::fprintf(stderr, "%s\n", qPrintable(server.problem()));
        return 1;
    }
    try {
        // sipp's bare exchanges on this kamailio.
        Figures sippFirst;
        Figures sippAgain;
        Figures sippCall;
        for (int i = 0; i < rounds; ++i) {
            SippPeer registering(benchScenario("register_uac.xml"));
            runSipp(registering, registering.startClient("127.0.0.1", server.sipPort(), "alice"));
            const std::vector<LoggedMessage> messages = loggedMessages(registering.messages());
            sippFirst.add(exchangeMs(messages, "REGISTER ", 0, "SIP/2.0 200"));
            sippAgain.add(exchangeMs(messages, "REGISTER ", 2, "SIP/2.0 200"));

            SippPeer answering(QStringLiteral(TAMSEL_SIPP_SCENARIOS "/answer_at_once.xml"));
            if (!answering.startServer())
                throw std::runtime_error(answering.problem().toStdString());
            SippPeer calling(benchScenario("call_uac.xml"));
            runSipp(calling,
                    calling.startClient("127.0.0.1", server.sipPort(),
                                        KamailioServer::numberForPort(answering.sipPort())));
            runSipp(answering, true);
            sippCall.add(
                    exchangeMs(loggedMessages(calling.messages()), "INVITE ", 0, "SIP/2.0 200"));
        }

        SipEngineModule engine;
        // The last state reported, and when it arrived.
        QElapsedTimer clock;
        clock.start();
        QString lastType;
        QString lastState;
        qint64 lastStateAt = 0;
        bool incoming = false;
        QObject::connect(&engine, &SipEngineChannel::eventReceived, [&](const QVariant &item) {
            const QVariantMap event = item.toMap();
            incoming |= event.value("type") == "incomingCall";
            if (event.value("type") == "registrationState" || event.value("type") == "callState") {
                lastType = event.value("type").toString();
                lastState = event.value("state").toString();
                lastStateAt = clock.nsecsElapsed();
            }
        });
        const auto sinceMs = [&](qint64 start) { return double(lastStateAt - start) / 1e6; };
        auto registerAndWait = [&](Figures &costs, const QVariantMap &arguments) {
            lastState.clear();
            const qint64 start = clock.nsecsElapsed();
            invoke(engine, "register", arguments);
            if (!spinUntil([&] { return lastState == "REGISTERED" || lastState == "FAILED"; },
                           waitMs)
                || lastState != "REGISTERED")
                throw std::runtime_error("registration did not succeed");
            costs.add(sinceMs(start));
        };
        const QVariantMap alice = registerArguments("alice", "alicepw");
        // A first registration builds the account's SIP core; registering the same account
        // again only asks the server again.
        Figures firstMs;
        for (int i = 0; i < rounds; ++i) {
            invoke(engine, "initialize",
                   initializeArguments(server.sipPort(), "udp", false, "rfc2833", {"PCMU/8000"}));
            registerAndWait(firstMs, alice);
            if (i + 1 < rounds)
                invoke(engine, "dispose");
        }
        Figures againMs;
        for (int i = 0; i < rounds; ++i) {
            spinFor(50);
            registerAndWait(againMs, alice);
        }

        Figures callMs;
        Figures outgoingFirstRtpMs;
        for (int i = 0; i < rounds; ++i) {
            SippPeer peer(QStringLiteral(TAMSEL_SIPP_SCENARIOS "/answer_at_once.xml"));
            RtpListener farEnd;
            if (!farEnd.adopt(peer.takeRtpSocket()))
                throw std::runtime_error(farEnd.problem().toStdString());
            if (!peer.startServer())
                throw std::runtime_error(peer.problem().toStdString());
            lastState.clear();
            const qint64 start = clock.nsecsElapsed();
            invoke(engine, "call",
                   {{"destination", KamailioServer::numberForPort(peer.sipPort())}});
            if (!spinUntil(
                        [&] {
                            return lastType == "callState"
                                    && (lastState == "CONFIRMED" || lastState == "FAILED"
                                        || lastState == "ENDED");
                        },
                        waitMs)
                || lastState != "CONFIRMED")
                throw std::runtime_error("call was not confirmed: " + peer.report().toStdString());
            callMs.add(sinceMs(start));
            if (!spinUntil([&] { return firstVoice(farEnd).has_value(); }, waitMs))
                throw std::runtime_error("no RTP reached the far end of an outgoing call");
            invoke(engine, "hangup");
            spinUntil([&] { return lastState == "ENDED"; }, waitMs);
            peer.waitForFinished(waitMs);
            outgoingFirstRtpMs.add(double(firstVoice(farEnd)->receivedUs) / 1000
                                   - sentAtMs(loggedMessages(peer.messages()), "SIP/2.0 200"));
        }

        // Idle: registered (UDP, keep-alive every 15 s), no call.
        spinFor(3000);
        const double idleCpuPercent = cpuWhileIdle(idleSeconds);
        invoke(engine, "dispose");

        // The keep-alive's traffic, counted by a relay between the engine and kamailio.
        UdpRelay relay(server.sipPort());
        if (!relay.isListening())
            throw std::runtime_error("no port for the relay");
        invoke(engine, "initialize",
               initializeArguments(relay.port(), "udp", false, "rfc2833", {"PCMU/8000"}));
        Figures ignored;
        registerAndWait(ignored,
                        registerArguments("alice", "alicepw", "options", keepAliveSeconds));
        spinFor(500);
        relay.resetCounts();
        const double keepAliveCpuPercent = cpuWhileIdle(keepAliveSeconds * keepAliveRounds);
        const UdpRelay::Traffic out = relay.toServer();
        const UdpRelay::Traffic back = relay.toClient();
        invoke(engine, "dispose");

        // Incoming calls, on a kamailio of its own: the registrations of the cores built and
        // dropped above may still be in the first one's location table, and it would fork an
        // incoming call to those too.
        KamailioServer callee(QList<KamailioServer::User>{{"alice", "alicepw"}});
        if (!callee.start())
            throw std::runtime_error(callee.problem().toStdString());
        invoke(engine, "initialize",
               initializeArguments(callee.sipPort(), "udp", false, "rfc2833", {"PCMU/8000"}));
        registerAndWait(ignored, alice);
        Figures incomingFirstRtpMs;
        for (int i = 0; i < rounds; ++i) {
            SippPeer peer(QStringLiteral(TAMSEL_SIPP_SCENARIOS "/call_in.xml"));
            RtpListener farEnd;
            if (!farEnd.adopt(peer.takeRtpSocket()))
                throw std::runtime_error(farEnd.problem().toStdString());
            lastState.clear();
            incoming = false;
            if (!peer.startClient("127.0.0.1", callee.sipPort(), "alice"))
                throw std::runtime_error(peer.problem().toStdString());
            if (!spinUntil([&] { return incoming; }, waitMs))
                throw std::runtime_error("the call did not come in: "
                                         + peer.report().toStdString());
            const qint64 answeredUs = RtpListener::nowUs();
            invoke(engine, "answer");
            if (!spinUntil([&] { return firstVoice(farEnd).has_value(); }, waitMs))
                throw std::runtime_error("no RTP reached the far end of an incoming call");
            incomingFirstRtpMs.add(double(firstVoice(farEnd)->receivedUs - answeredUs) / 1000);
            spinUntil([&] { return lastState == "CONFIRMED"; }, waitMs);
            invoke(engine, "hangup");
            spinUntil([&] { return lastState == "ENDED"; }, waitMs);
            peer.waitForFinished(waitMs);
        }
        invoke(engine, "dispose");

        std::printf(
                "| exchange | engine: median (min–max) | sipp, same exchange | engine cost |\n");
        std::printf("|---|---|---|---|\n");
        printRow("register → REGISTERED, new core", firstMs, sippFirst);
        printRow("register → REGISTERED, again", againMs, sippAgain);
        printRow("call → CONFIRMED", callMs, sippCall);
        printOne("outgoing: far end's 200 OK → first RTP packet", outgoingFirstRtpMs);
        printOne("incoming: answer → first RTP packet", incomingFirstRtpMs);
        std::printf("\nn=%d each; idle CPU (registered, %d s): %.2f %% of one core\n", rounds,
                    idleSeconds, idleCpuPercent);
        std::printf("UDP keep-alive every %d s, over %d intervals: %.1f datagrams / %.0f bytes out "
                    "and %.1f / %.0f back per interval; CPU meanwhile %.2f %% of one core\n",
                    keepAliveSeconds, keepAliveRounds, double(out.datagrams) / keepAliveRounds,
                    double(out.bytes) / keepAliveRounds, double(back.datagrams) / keepAliveRounds,
                    double(back.bytes) / keepAliveRounds, keepAliveCpuPercent);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "bench failed: %s\n", error.what());
        return 1;
    }
    return 0;
}

// Measures the real SIP engine against local peers (run by hand; needs kamailio and sipp):
//  - from "register" to REGISTERED at a local kamailio (UDP), median of 20;
//  - from "call" to CONFIRMED with sipp answering behind the proxy, median of 20;
//  - the process's CPU use while registered and idle for 10 s, as % of one core.
#include "sip/engine/engine_test_arguments.h"
#include "sip/engine/linphone_sip_engine.h"
#include "support/kamailio_server.h"
#include "support/sipp_peer.h"
#include "support/task_runner.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <qcorotask.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <stdexcept>
#include <vector>

namespace {
constexpr int rounds = 20;
constexpr int waitMs = 15000;

// Runs the event loop (sleeping between events) until the predicate holds; false after the
// time limit.
bool spinUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > timeoutMs)
            return false;
        QEventLoop loop;
        QTimer::singleShot(2, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// Calls one engine method and waits for its answer; a failure names the method.
void invoke(SipEngineChannel &engine, const QString &method, const QVariantMap &arguments = {})
{
    try {
        runTask(engine.invoke(method, arguments), waitMs);
    } catch (const std::exception &error) {
        throw std::runtime_error(method.toStdString() + ": " + error.what());
    }
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

double processCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The process's CPU use over 10 s of an idle event loop, as % of one core.
double idleCpu()
{
    spinUntil([] { return false; }, 1000);
    const double cpuBefore = processCpuSeconds();
    QElapsedTimer idle;
    idle.start();
    QEventLoop loop;
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    return 100.0 * (processCpuSeconds() - cpuBefore) / (double(idle.nsecsElapsed()) / 1e9);
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    KamailioServer server(QList<KamailioServer::User>{{"alice", "alicepw"}});
    if (!server.start()) {
        std::fprintf(stderr, "%s\n", qPrintable(server.problem()));
        return 1;
    }
    try {
        LinphoneSipEngine engine;
        QString lastType;
        QString lastState;
        QObject::connect(&engine, &SipEngineChannel::eventReceived, [&](const QVariant &item) {
            const QVariantMap event = item.toMap();
            if (event.value("type") == "registrationState" || event.value("type") == "callState") {
                lastType = event.value("type").toString();
                lastState = event.value("state").toString();
            }
        });
        auto registerAndWait = [&](std::vector<double> &costs) {
            lastState.clear();
            QElapsedTimer timer;
            timer.start();
            invoke(engine, "register", registerArguments("alice", "alicepw"));
            if (!spinUntil([&] { return lastState == "REGISTERED" || lastState == "FAILED"; },
                           waitMs)
                || lastState != "REGISTERED")
                throw std::runtime_error("registration did not succeed");
            costs.push_back(double(timer.nsecsElapsed()) / 1e6);
        };
        // A first registration builds the account's SIP core; registering the same account
        // again only asks the server again.
        std::vector<double> firstMs;
        for (int i = 0; i < rounds; ++i) {
            invoke(engine, "initialize",
                   initializeArguments(server.sipPort(), "udp", false, "rfc2833", {"PCMU/8000"}));
            registerAndWait(firstMs);
            if (i + 1 < rounds)
                invoke(engine, "dispose");
        }
        std::vector<double> againMs;
        for (int i = 0; i < rounds; ++i)
            registerAndWait(againMs);

        std::vector<double> callMs;
        for (int i = 0; i < rounds; ++i) {
            SippPeer peer(QStringLiteral(TAMSEL_SIPP_SCENARIOS "/answer_at_once.xml"));
            if (!peer.startServer())
                throw std::runtime_error(peer.problem().toStdString());
            lastState.clear();
            QElapsedTimer timer;
            timer.start();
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
            callMs.push_back(double(timer.nsecsElapsed()) / 1e6);
            invoke(engine, "hangup");
            spinUntil([&] { return lastState == "ENDED"; }, waitMs);
            peer.waitForFinished(waitMs);
        }

        // Idle: registered, no call.
        const double idleCpuPercent = idleCpu();

        std::printf("register -> REGISTERED, first:  median %.1f ms (min %.1f, max %.1f, n=%d)\n",
                    median(firstMs), *std::min_element(firstMs.begin(), firstMs.end()),
                    *std::max_element(firstMs.begin(), firstMs.end()), rounds);
        std::printf("register -> REGISTERED, again:  median %.1f ms (min %.1f, max %.1f, n=%d)\n",
                    median(againMs), *std::min_element(againMs.begin(), againMs.end()),
                    *std::max_element(againMs.begin(), againMs.end()), rounds);
        std::printf("call -> CONFIRMED:      median %.1f ms (min %.1f, max %.1f, n=%d)\n",
                    median(callMs), *std::min_element(callMs.begin(), callMs.end()),
                    *std::max_element(callMs.begin(), callMs.end()), rounds);
        std::printf("idle CPU (registered, 10 s): %.2f %% of one core\n", idleCpuPercent);
        invoke(engine, "dispose");
    } catch (const std::exception &error) {
        std::fprintf(stderr, "bench failed: %s\n", error.what());
        return 1;
    }
    return 0;
}

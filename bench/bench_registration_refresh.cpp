// Measures the registration's steady state and its recovery with the shipped expiry, against a
// local kamailio that keeps its bindings in memory and grants the expiry asked (run by hand;
// takes the given minutes plus up to eight more):
//  - the REGISTERs kamailio receives while the real engine stays registered for the given
//    minutes (default 20) with the app's default keep-alive (OPTIONS every 15 s), as refreshes
//    (a challenge and its answer counted once) and as requests, per hour;
//  - kamailio stopped, started again 1 s and 10 s later (its bindings lost): the seconds until
//    the engine's next REGISTER reaches it, and the events the engine sent meanwhile.
#include "bench_module_path.h"
#include "engine_invoke.h"
#include "sip/engine/engine_test_arguments.h"
#include "sip/engine/sip_engine_module.h"
#include "spin_until.h"
#include "support/kamailio_server.h"
#include "support/task_runner.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>
#include <stdexcept>

namespace {
constexpr int waitMs = 15000;
// A challenge and the REGISTER that answers it come this close together.
constexpr qint64 oneRefreshMs = 1000;
// Longer than any recovery the rule allows.
constexpr int recoveryBoundMs = 240000;

void invoke(SipEngineChannel &engine, const QString &method, const QVariantMap &arguments = {})
{
    invokeEngineOrThrow(engine, method, arguments, waitMs);
}

// Counts the REGISTERs of alice that reach the server while the event loop runs, a refresh
// (REGISTERs within a second) once.
struct RegisterCount
{
    explicit RegisterCount(const KamailioServer &server) : server(server) { }

    const KamailioServer &server;
    qsizetype seen = 0;
    int refreshes = 0;
    int requests = 0;
    QElapsedTimer lastSeen;
    QElapsedTimer lastRead;

    // Reads kamailio's log five times a second at most.
    void poll()
    {
        if (lastRead.isValid() && lastRead.elapsed() < 200)
            return;
        lastRead.start();
        const qsizetype now = server.registersOf(QStringLiteral("alice")).size();
        if (now <= seen)
            return;
        requests += int(now - seen);
        if (!lastSeen.isValid() || lastSeen.elapsed() >= oneRefreshMs)
            ++refreshes;
        lastSeen.start();
        seen = now;
    }
};
} // namespace

int main(int argc, char **argv)
{
    useBuildSipEngineModule();
    QCoreApplication application(argc, argv);
    const int minutes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    KamailioServer server(QList<KamailioServer::User>{{"alice", "alicepw"}});
    server.setExpiryBounds(0, 0);
    if (!server.start()) {
        std::fprintf(stderr, "%s\n", qPrintable(server.problem()));
        return 1;
    }
    try {
        SipEngineModule engine;
        QStringList states;
        QElapsedTimer clock;
        clock.start();
        QObject::connect(&engine, &SipEngineChannel::eventReceived, [&](const QVariant &item) {
            const QVariantMap event = item.toMap();
            if (event.value("type") == "registrationState")
                states.append(QStringLiteral("%1 s %2")
                                      .arg(clock.elapsed() / 1000.0, 0, 'f', 1)
                                      .arg(event.value("state").toString()));
        });
        invoke(engine, "initialize", initializeArguments(server.sipPort(), "udp"));
        invoke(engine, "register", registerArguments("alice", "alicepw", "options", 15));
        if (!spinUntil([&] { return states.join(' ').contains("REGISTERED"); }, waitMs))
            throw std::runtime_error("not registered: " + states.join(", ").toStdString());

        RegisterCount steady(server);
        steady.poll();
        steady.lastRead.invalidate();
        steady.refreshes = 0;
        steady.requests = 0;
        QElapsedTimer watched;
        watched.start();
        spinUntil(
                [&] {
                    steady.poll();
                    return false;
                },
                minutes * 60000);
        const double hours = watched.elapsed() / 3600000.0;
        std::printf("steady state over %d min: %d refreshes (%.1f per hour), %d REGISTER "
                    "requests (%.1f per hour)\n",
                    minutes, steady.refreshes, steady.refreshes / hours, steady.requests,
                    steady.requests / hours);

        for (const int outageMs : {1000, 10000}) {
            RegisterCount after(server);
            after.poll();
            states.clear();
            server.stop();
            QElapsedTimer sinceStop;
            sinceStop.start();
            QEventLoop pause;
            QTimer::singleShot(outageMs, &pause, &QEventLoop::quit);
            pause.exec();
            if (!server.startAgain())
                throw std::runtime_error(server.problem().toStdString());
            const qsizetype before = after.seen;
            const bool back = spinUntil(
                    [&] {
                        after.poll();
                        return after.seen > before;
                    },
                    recoveryBoundMs);
            std::printf("kamailio down %d s, bindings lost: %s after %.1f s; events: %s\n",
                        outageMs / 1000, back ? "REGISTER back" : "no REGISTER",
                        sinceStop.elapsed() / 1000.0,
                        qPrintable(states.isEmpty() ? QStringLiteral("none")
                                                    : states.join(QStringLiteral(", "))));
            // The next round starts from the steady state.
            spinUntil([] { return false; }, 2000);
        }
        invoke(engine, "dispose");
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}

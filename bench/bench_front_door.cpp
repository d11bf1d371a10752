// What hostile SIP datagrams cost the real engine (run by hand; needs kamailio and sipp). The
// engine registers at a local kamailio over UDP; a socket sends OPTIONS requests whose
// Request-URI carries a long parameter straight to the engine's contact, from another host
// (127.0.0.2) and from the registrar's own address (127.0.0.1). Figures:
//  - the UI thread's CPU time that one such datagram costs (its CPU time over the second after
//    the datagram, less the same over a second without one), median of 5; and the same per
//    datagram of a burst of 100, which shows the cost of a drop above the noise;
//  - the longest time the engine's event loop was blocked (the longest gap of a 1 ms timer on
//    it) in the 2 s after one such datagram, median of 5, beside the same with no datagram;
//  - call set-up ("call" to CONFIRMED, sipp answering at once behind kamailio), median of 10,
//    with no traffic and while 1,000 such datagrams arrive within a second.
//  - with "--headers": per header kind that carries addresses, the longest gap after one
//    OPTIONS from the registrar's address whose header of that kind holds seven URIs of 1,000
//    characters (the Via: a host of 1,000), median of 5 (such a datagram is answered 513
//    unparsed).
// Arguments: the parameter lengths to try (default 250 1000 4000), "--single" and "--headers"
// (see main).
#include "bench_module_path.h"
#include "engine_invoke.h"
#include "sip/engine/engine_contact_port.h"
#include "sip/engine/engine_test_arguments.h"
#include "sip/engine/sip_engine_module.h"
#include "spin_until.h"
#include "support/kamailio_server.h"
#include "support/sipp_peer.h"
#include "support/task_runner.h"
#include "utils/thread_cpu_clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QUdpSocket>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {
constexpr int waitMs = 15000;
constexpr int gapRounds = 5;
constexpr int callRounds = 10;
constexpr int floodCount = 1000;

void invoke(SipEngineChannel &engine, const QString &method, const QVariantMap &arguments = {})
{
    invokeEngineOrThrow(engine, method, arguments, waitMs);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// An OPTIONS to the engine's contact with a parameter of `length` characters in its
// Request-URI.
QByteArray hostileOptions(quint16 contactPort, int length, int serial, const QString &from)
{
    const QByteArray port = QByteArray::number(contactPort);
    const QByteArray tag = QByteArray::number(serial);
    return "OPTIONS sip:alice@127.0.0.1:" + port + ";p=" + QByteArray(length, 'a')
            + " SIP/2.0\r\nVia: SIP/2.0/UDP " + from.toLatin1() + ":5999;branch=z9hG4bK" + tag
            + "\r\nFrom: <sip:scanner@" + from.toLatin1() + ">;tag=" + tag
            + "\r\nTo: <sip:alice@127.0.0.1>\r\nCall-ID: bench-" + tag
            + "\r\nCSeq: 1 OPTIONS\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n";
}

// An OPTIONS from the registrar's address with a header `name` that holds seven URIs of 1,000
// characters (for the Via: a second Via with a host of 1,000).
QByteArray longAddressOptions(quint16 contactPort, const QByteArray &name, int serial)
{
    const QByteArray tag = QByteArray::number(serial);
    QByteArrayList uris;
    for (int i = 0; i < 7; ++i)
        uris.append("<sip:" + QByteArray(980, 'u') + "@10.0.0." + QByteArray::number(i + 1)
                    + ":5060;lr>");
    const QByteArray header = name == "Via"
            ? "Via: SIP/2.0/UDP " + QByteArray(1000, 'h') + ";branch=z9hG4bKx" + tag + "\r\n"
            : name + ": " + uris.join(',') + "\r\n";
    return "OPTIONS sip:alice@127.0.0.1:" + QByteArray::number(contactPort)
            + " SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:5999;branch=z9hG4bK" + tag
            + "\r\nFrom: <sip:scanner@127.0.0.1>;tag=" + tag
            + "\r\nTo: <sip:alice@127.0.0.1>\r\nCall-ID: bench-" + tag
            + "\r\nCSeq: 1 OPTIONS\r\nMax-Forwards: 70\r\n" + header + "Content-Length: 0\r\n\r\n";
}

// The UI thread's CPU time over `ms` of its event loop, after `start` ran.
double cpuMs(int ms, const std::function<void()> &start)
{
    const double before = ThreadCpuClock::nowMs();
    start();
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    return ThreadCpuClock::nowMs() - before;
}

// The longest gap between ticks of a 1 ms timer on this thread's event loop over `ms`, after
// `start` ran.
double longestGapMs(int ms, const std::function<void()> &start)
{
    QElapsedTimer clock;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    qint64 last = 0;
    qint64 longest = 0;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    ticker.start();
    clock.start();
    start();
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    return double(longest) / 1e6;
}
} // namespace

int main(int argc, char **argv)
{
    useBuildSipEngineModule();
    QCoreApplication application(argc, argv);
    // "--single": one datagram at a time, no burst and no flood (for a stack that takes
    // seconds over each).
    std::vector<int> lengths;
    bool burstAlso = true;
    bool floodAlso = true;
    bool headers = false;
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--single")
            burstAlso = floodAlso = false;
        else if (QByteArray(argv[i]) == "--headers")
            headers = true;
        else
            lengths.push_back(QByteArray(argv[i]).toInt());
    }
    if (lengths.empty())
        lengths = {250, 1000, 4000};
    KamailioServer server(QList<KamailioServer::User>{{"alice", "alicepw"}});
    if (!server.start()) {
        std::fprintf(stderr, "%s\n", qPrintable(server.problem()));
        return 1;
    }
    try {
        SipEngineModule engine;
        QString lastState;
        QObject::connect(&engine, &SipEngineChannel::eventReceived, [&](const QVariant &item) {
            const QVariantMap event = item.toMap();
            if (event.value("type") == "registrationState" || event.value("type") == "callState")
                lastState = event.value("state").toString();
        });
        invoke(engine, "initialize",
               initializeArguments(server.sipPort(), "udp", false, "rfc2833", {"PCMU/8000"}));
        invoke(engine, "register", registerArguments("alice", "alicepw"));
        if (!spinUntil([&] { return lastState == "REGISTERED"; }, waitMs))
            throw std::runtime_error("registration did not succeed");
        const quint16 contact = engineContactPort("udp");
        if (contact == 0)
            throw std::runtime_error("no SIP socket of the engine found");
        int serial = 0;

        std::vector<double> quiet;
        std::vector<double> idleCpu;
        for (int i = 0; i < gapRounds; ++i) {
            quiet.push_back(longestGapMs(2000, [] {}));
            idleCpu.push_back(cpuMs(1000, [] {}));
        }
        const double idle = median(idleCpu);
        std::printf("| event loop, no datagram | longest gap %.2f ms | UI-thread CPU %.2f ms/s |\n",
                    median(quiet), idle);
        if (headers) {
            QUdpSocket sender;
            if (!sender.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0))
                throw std::runtime_error("cannot bind a socket to 127.0.0.1");
            for (const char *name :
                 {"Route", "Record-Route", "Path", "Service-Route", "Contact", "Refer-To",
                  "Referred-By", "P-Asserted-Identity", "P-Preferred-Identity", "Diversion",
                  "History-Info", "Reply-To", "Via"}) {
                std::vector<double> gaps;
                for (int i = 0; i < gapRounds; ++i)
                    gaps.push_back(longestGapMs(2000, [&] {
                        sender.writeDatagram(longAddressOptions(contact, name, ++serial),
                                             QHostAddress::LocalHost, contact);
                    }));
                std::printf("| %s of seven URIs of 1,000 from 127.0.0.1 | longest gap %.2f ms |\n",
                            name, median(gaps));
                std::fflush(stdout);
            }
            invoke(engine, "dispose");
            return 0;
        }
        for (const char *source : {"127.0.0.2", "127.0.0.1"}) {
            QUdpSocket sender;
            if (!sender.bind(QHostAddress(QString::fromLatin1(source)), 0))
                throw std::runtime_error("cannot bind a socket to " + std::string(source));
            const auto send = [&](int length, int count) {
                for (int n = 0; n < count; ++n)
                    sender.writeDatagram(
                            hostileOptions(contact, length, ++serial, QString::fromLatin1(source)),
                            QHostAddress::LocalHost, contact);
            };
            for (const int length : lengths) {
                std::vector<double> gaps;
                std::vector<double> one;
                std::vector<double> burst;
                for (int i = 0; i < gapRounds; ++i) {
                    gaps.push_back(longestGapMs(2000, [&] { send(length, 1); }));
                    one.push_back(cpuMs(1000, [&] { send(length, 1); }) - idle);
                    if (burstAlso)
                        burst.push_back((cpuMs(1000, [&] { send(length, 100); }) - idle) / 100);
                }
                std::printf("| one datagram from %s, parameter of %d | longest gap %.2f ms | "
                            "UI-thread CPU %.3f ms, in a burst of 100 %.4f ms each |\n",
                            source, length, median(gaps), median(one), median(burst));
                std::fflush(stdout);
            }
        }
        if (!floodAlso)
            return 0;

        const auto callOnce = [&]() {
            SippPeer peer(QStringLiteral(TAMSEL_SIPP_SCENARIOS "/answer_at_once.xml"));
            if (!peer.startServer())
                throw std::runtime_error(peer.problem().toStdString());
            lastState.clear();
            QElapsedTimer took;
            took.start();
            invoke(engine, "call",
                   {{"destination", KamailioServer::numberForPort(peer.sipPort())}});
            if (!spinUntil(
                        [&] {
                            return lastState == "CONFIRMED" || lastState == "FAILED"
                                    || lastState == "ENDED";
                        },
                        waitMs)
                || lastState != "CONFIRMED")
                throw std::runtime_error("call was not confirmed: " + peer.report().toStdString());
            const double ms = double(took.nsecsElapsed()) / 1e6;
            invoke(engine, "hangup");
            spinUntil([&] { return lastState == "ENDED"; }, waitMs);
            peer.waitForFinished(waitMs);
            return ms;
        };
        std::vector<double> normal;
        for (int i = 0; i < callRounds; ++i)
            normal.push_back(callOnce());
        std::printf("| call set-up, no traffic | %.1f ms |\n", median(normal));
        // The control: the same flood at a socket of the bench's own that a thread drains, so
        // that what the machine spends on the flood itself shows apart from the engine's part.
        const int sink = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in sinkAddress{};
        sinkAddress.sin_family = AF_INET;
        sinkAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t sinkLength = sizeof sinkAddress;
        bind(sink, reinterpret_cast<sockaddr *>(&sinkAddress), sizeof sinkAddress);
        getsockname(sink, reinterpret_cast<sockaddr *>(&sinkAddress), &sinkLength);
        std::atomic<bool> draining = true;
        std::thread drain([&] {
            std::vector<char> buffer(65536);
            while (draining)
                recv(sink, buffer.data(), buffer.size(), MSG_DONTWAIT) < 0
                        ? void(std::this_thread::sleep_for(std::chrono::microseconds(200)))
                        : void();
        });
        for (const int length : lengths) {
            for (const quint16 target : {contact, ntohs(sinkAddress.sin_port)}) {
                std::vector<double> flooded;
                for (int i = 0; i < callRounds; ++i) {
                    // 1,000 datagrams within a second from a thread of their own, one each
                    // millisecond, the call in the middle.
                    std::vector<QByteArray> datagrams;
                    for (int n = 0; n < floodCount; ++n)
                        datagrams.push_back(hostileOptions(contact, length, ++serial, "127.0.0.2"));
                    std::atomic<int> sent = 0;
                    std::thread flood([&] {
                        const int fd = socket(AF_INET, SOCK_DGRAM, 0);
                        sockaddr_in from{};
                        from.sin_family = AF_INET;
                        from.sin_addr.s_addr = htonl(0x7f000002);
                        sockaddr_in to{};
                        to.sin_family = AF_INET;
                        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                        to.sin_port = htons(target);
                        bind(fd, reinterpret_cast<sockaddr *>(&from), sizeof from);
                        for (const QByteArray &datagram : datagrams) {
                            sendto(fd, datagram.constData(), std::size_t(datagram.size()), 0,
                                   reinterpret_cast<sockaddr *>(&to), sizeof to);
                            ++sent;
                            std::this_thread::sleep_for(std::chrono::milliseconds(1));
                        }
                        close(fd);
                    });
                    spinUntil([&] { return sent > floodCount / 2; }, waitMs);
                    flooded.push_back(callOnce());
                    flood.join();
                }
                std::printf("| call set-up, 1,000 datagrams a second from 127.0.0.2 to %s, "
                            "parameter of %d | %.1f ms |\n",
                            target == contact ? "the engine" : "the bench's own socket", length,
                            median(flooded));
                std::fflush(stdout);
            }
        }
        draining = false;
        drain.join();
        close(sink);
        invoke(engine, "dispose");
    } catch (const std::exception &error) {
        std::fprintf(stderr, "bench_front_door: %s\n", error.what());
        return 1;
    }
    return 0;
}

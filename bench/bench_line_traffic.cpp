// Whether a UDP line keeps up with its traffic, and what that costs (run by hand; needs
// kamailio and sipp). The real engine registers as alice at a local kamailio (UDP, asking for a
// 10-second expiry, so that it refreshes during a flood). Figures:
//  - a burst: 100 OPTIONS sent at once, from the registrar's address straight to the engine's
//    contact and from another host (127.0.0.2) relayed by kamailio, registered and idle: the
//    time from the first sent until the last is answered 200, median and most of 10;
//  - a flood during a call: 1,000 OPTIONS a second for 20 s from 127.0.0.2, relayed by kamailio
//    (and the same straight from the registrar's address, which shows what kamailio drops),
//    while the engine is in a call with sipp (its media port read by the bench): how many are
//    answered, whether the registration holds (its refreshes answered, no other state), a
//    dial-pad key every 500 ms from the sendDtmf invocation until its first RFC 2833 packet at
//    the far end's media port (median and most), the longest gap between the RTP packets that
//    reach the far end, and the engine's CPU (the process's, less the bench's own sending and
//    reading threads) beside the same call without the flood;
//  - the same flood relayed to a sipp that answers every OPTIONS 200 (registered as bob): how
//    many it answered and its CPU.
#include "bench_module_path.h"
#include "engine_invoke.h"
#include "sip/engine/engine_contact_port.h"
#include "sip/engine/engine_test_arguments.h"
#include "sip/engine/sip_engine_module.h"
#include "spin_until.h"
#include "support/kamailio_server.h"
#include "support/rtp_listener.h"
#include "support/sipp_peer.h"
#include "utils/thread_cpu_clock.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {
constexpr int waitMs = 15000;
constexpr int burstSize = 100;
constexpr int burstRounds = 10;
constexpr int floodPerSecond = 1000;
constexpr int floodSeconds = 20;
constexpr int keySpacingMs = 500;
constexpr int askedExpirySeconds = 10;
constexpr int telephoneEvent = 101;

using Clock = std::chrono::steady_clock;

void invoke(SipEngineChannel &engine, const QString &method, const QVariantMap &arguments = {})
{
    invokeEngineOrThrow(engine, method, arguments, waitMs);
}

void spinFor(int ms)
{
    spinUntil([] { return false; }, ms);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

double most(const std::vector<double> &values)
{
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

// This process's CPU, all its threads, in seconds.
double thisProcessCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Another process's CPU (user and system), in seconds.
double processCpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // utime and stime: fields 14 and 15 of the whole line.
    return (fields.value(11).toDouble() + fields.value(12).toDouble())
            / double(sysconf(_SC_CLK_TCK));
}

sockaddr_in address(const char *host, quint16 port)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    inet_pton(AF_INET, host, &to.sin_addr);
    return to;
}

// OPTIONS from a socket of the bench's own on `host`, at `rate` a second for `seconds` (or all at
// once: rate 0), on a thread of their own; a second thread reads the answers that come back.
class OptionsSender
{
public:
    OptionsSender(const char *host, quint16 to, const QByteArray &uri)
        : _fd(socket(AF_INET, SOCK_DGRAM, 0)), _to(address("127.0.0.1", to)), _uri(uri)
    {
        const sockaddr_in local = address(host, 0);
        if (_fd < 0 || bind(_fd, reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0)
            throw std::runtime_error("cannot bind a socket to " + std::string(host));
        const int buffer = 4 << 20;
        setsockopt(_fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
        socklen_t length = sizeof _local;
        getsockname(_fd, reinterpret_cast<sockaddr *>(&_local), &length);
        _reader = std::thread([this] { _read(); });
    }
    ~OptionsSender()
    {
        if (_sender.joinable())
            _sender.join();
        _reading = false;
        _reader.join();
        close(_fd);
    }
    OptionsSender(const OptionsSender &) = delete;
    OptionsSender &operator=(const OptionsSender &) = delete;

    void start(int count, int perSecond)
    {
        _started = Clock::now();
        _sender = std::thread([this, count, perSecond] {
            static std::atomic<int> serial = 0;
            const double cpuBefore = ThreadCpuClock::nowMs() / 1e3;
            for (int n = 0; n < count; ++n) {
                if (perSecond > 0)
                    std::this_thread::sleep_until(
                            _started + std::chrono::microseconds(qint64(n) * 1000000 / perSecond));
                const QByteArray message = _options(++serial);
                if (sendto(_fd, message.constData(), size_t(message.size()), 0,
                           reinterpret_cast<const sockaddr *>(&_to), sizeof _to)
                    == ssize_t(message.size()))
                    ++_sent;
            }
            _senderCpu = ThreadCpuClock::nowMs() / 1e3 - cpuBefore;
        });
    }
    void join()
    {
        if (_sender.joinable())
            _sender.join();
    }

    int sent() const { return _sent; }
    int answered() const { return _answered; }
    // From the start until the last answer so far, in ms.
    double lastAnswerMs() const
    {
        return double(_lastAnswerNs.load()
                      - std::chrono::duration_cast<std::chrono::nanoseconds>(
                                _started.time_since_epoch())
                                .count())
                / 1e6;
    }
    // The CPU of the bench's own threads so far (the reader's counted up to now).
    double ownCpuSeconds() const { return _senderCpu + _readerCpu; }

private:
    QByteArray _options(int serial) const
    {
        const QByteArray tag = "flood-" + QByteArray::number(serial);
        const QByteArray local = QByteArray(inet_ntoa(_local.sin_addr)) + ':'
                + QByteArray::number(ntohs(_local.sin_port));
        return "OPTIONS " + _uri + " SIP/2.0\r\nVia: SIP/2.0/UDP " + local
                + ";rport;branch=z9hG4bK-" + tag + "\r\nFrom: <sip:monitor@" + local
                + ">;tag=" + tag + "\r\nTo: <" + _uri + ">\r\nCall-ID: " + tag
                + "\r\nCSeq: 1 OPTIONS\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n";
    }

    void _read()
    {
        const double cpuBefore = ThreadCpuClock::nowMs() / 1e3;
        std::vector<char> buffer(65536);
        while (_reading) {
            pollfd watched{_fd, POLLIN, 0};
            if (poll(&watched, 1, 20) <= 0)
                continue;
            while (true) {
                const ssize_t size = recv(_fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
                if (size <= 0)
                    break;
                if (QByteArrayView(buffer.data(), size).startsWith("SIP/2.0 200")) {
                    ++_answered;
                    _lastAnswerNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                            Clock::now().time_since_epoch())
                                            .count();
                }
            }
            _readerCpu = ThreadCpuClock::nowMs() / 1e3 - cpuBefore;
        }
    }

    int _fd;
    sockaddr_in _to;
    sockaddr_in _local{};
    QByteArray _uri;
    Clock::time_point _started;
    std::thread _sender;
    std::thread _reader;
    std::atomic<bool> _reading = true;
    std::atomic<int> _sent = 0;
    std::atomic<int> _answered = 0;
    std::atomic<qint64> _lastAnswerNs = 0;
    std::atomic<double> _senderCpu = 0;
    std::atomic<double> _readerCpu = 0;
};

QString benchScenario(const QString &name)
{
    return QStringLiteral(TAMSEL_BENCH_SIPP_SCENARIOS "/") + name;
}

// The longest time between two RTP packets (any payload type) received from `fromUs` to `toUs`.
double longestRtpGapMs(RtpListener &farEnd, qint64 fromUs, qint64 toUs)
{
    qint64 last = fromUs;
    qint64 longest = 0;
    for (const RtpListener::Packet &packet : farEnd.packets()) {
        if (packet.receivedUs < fromUs || packet.receivedUs > toUs)
            continue;
        longest = std::max(longest, packet.receivedUs - last);
        last = packet.receivedUs;
    }
    return double(std::max(longest, toUs - last)) / 1000;
}
} // namespace

int main(int argc, char **argv)
{
    useBuildSipEngineModule();
    QCoreApplication application(argc, argv);
    KamailioServer server(QList<KamailioServer::User>{{"alice", "alicepw"}, {"bob", "bobpw"}});
    server.setExpiryBounds(0, 0);
    if (!server.start()) {
        std::fprintf(stderr, "%s\n", qPrintable(server.problem()));
        return 1;
    }
    const AskedExpiry expiry(askedExpirySeconds);
    try {
        SipEngineModule engine;
        QString lastState;
        QStringList registrationStates;
        QObject::connect(&engine, &SipEngineChannel::eventReceived, [&](const QVariant &item) {
            const QVariantMap event = item.toMap();
            if (event.value("type") == "registrationState")
                registrationStates.append(event.value("state").toString());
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
        spinFor(1000);

        // The burst, idle.
        const QByteArray straightUri = "sip:alice@127.0.0.1:" + QByteArray::number(contact);
        for (const bool relayed : {false, true}) {
            std::vector<double> took;
            int unanswered = 0;
            for (int round = 0; round < burstRounds; ++round) {
                OptionsSender sender(relayed ? "127.0.0.2" : "127.0.0.1",
                                     relayed ? server.sipPort() : contact,
                                     relayed ? QByteArray("sip:alice@127.0.0.1") : straightUri);
                sender.start(burstSize, 0);
                spinUntil([&] { return sender.answered() >= burstSize; }, 5000);
                unanswered += burstSize - sender.answered();
                took.push_back(sender.lastAnswerMs());
                spinFor(200);
            }
            std::printf("| %d OPTIONS at once, %s | all answered %.1f ms after the first was "
                        "sent (median of %d; most %.1f); %d unanswered |\n",
                        burstSize,
                        relayed ? "from 127.0.0.2 relayed by kamailio"
                                : "from the registrar's address straight",
                        median(took), burstRounds, most(took), unanswered);
            std::fflush(stdout);
        }

        // The call, with sipp answering; its media port is the bench's.
        SippPeer callee(QStringLiteral(TAMSEL_SIPP_SCENARIOS "/answer.xml"), 120);
        RtpListener farEnd;
        if (!farEnd.adopt(callee.takeRtpSocket()))
            throw std::runtime_error(farEnd.problem().toStdString());
        if (!callee.startServer())
            throw std::runtime_error(callee.problem().toStdString());
        lastState.clear();
        invoke(engine, "call", {{"destination", KamailioServer::numberForPort(callee.sipPort())}});
        if (!spinUntil([&] { return lastState == "CONFIRMED" || lastState == "ENDED"; }, waitMs)
            || lastState != "CONFIRMED")
            throw std::runtime_error("the call was not confirmed: "
                                     + callee.report().toStdString());
        spinFor(2000);

        // A stretch of the call without a flood, then the flood, each with its keys.
        // 0: no flood; 1: relayed by kamailio from another host; 2: straight from the
        // registrar's address (what the engine answers of all that reaches it).
        for (const int flood : {0, 1, 2}) {
            const bool flooded = flood > 0;
            const qsizetype statesBefore = registrationStates.size();
            const qsizetype registersBefore = server.registersOf("alice").size();
            const double cpuBefore = thisProcessCpuSeconds();
            const qint64 fromUs = RtpListener::nowUs();
            const auto started = Clock::now();
            std::unique_ptr<OptionsSender> sender;
            if (flooded) {
                sender = flood == 1
                        ? std::make_unique<OptionsSender>("127.0.0.2", server.sipPort(),
                                                          "sip:alice@127.0.0.1")
                        : std::make_unique<OptionsSender>("127.0.0.1", contact, straightUri);
                sender->start(floodPerSecond * floodSeconds, floodPerSecond);
            }
            std::vector<qint64> keysAt;
            const QString digits = QStringLiteral("123456789");
            while (Clock::now() - started < std::chrono::seconds(floodSeconds)) {
                keysAt.push_back(RtpListener::nowUs());
                invoke(engine, "sendDtmf",
                       {{"digit", QString(digits.at(keysAt.size() % digits.size()))}});
                spinFor(keySpacingMs);
            }
            const qint64 toUs = RtpListener::nowUs();
            if (sender)
                sender->join();
            spinFor(2000);
            const double cpu =
                    thisProcessCpuSeconds() - cpuBefore - (sender ? sender->ownCpuSeconds() : 0);
            const double seconds = double(RtpListener::nowUs() - fromUs) / 1e6;
            std::vector<double> keys;
            int lost = 0;
            for (std::size_t k = 0; k < keysAt.size(); ++k) {
                const std::optional<RtpListener::Packet> first =
                        farEnd.first(telephoneEvent, keysAt[k]);
                if (!first || (k + 1 < keysAt.size() && first->receivedUs >= keysAt[k + 1]))
                    ++lost;
                else
                    keys.push_back(double(first->receivedUs - keysAt[k]) / 1000);
            }
            QStringList states = registrationStates.mid(statesBefore);
            states.removeAll(QStringLiteral("REGISTERED"));
            std::printf("| in a call, %s | keys %.1f ms (median of %zu; most %.1f; %d never "
                        "sent) | longest RTP gap %.1f ms | engine CPU %.1f %% of a core | "
                        "%lld REGISTER refreshes, other registration states: %s |\n",
                        flood == 1           ? "1,000 OPTIONS a second for 20 s relayed by kamailio"
                                : flood == 2 ? "1,000 OPTIONS a second for 20 s straight from the "
                                               "registrar's address"
                                             : "no flood (20 s)",
                        median(keys), keys.size(), most(keys), lost,
                        longestRtpGapMs(farEnd, fromUs, toUs), 100 * cpu / seconds,
                        qint64(server.registersOf("alice").size() - registersBefore),
                        states.isEmpty() ? "none" : qPrintable(states.join(' ')));
            if (sender)
                std::printf("| the flood at the engine | %d of %d answered |\n", sender->answered(),
                            sender->sent());
            std::fflush(stdout);
        }
        lastState.clear();
        invoke(engine, "hangup");
        spinUntil([&] { return lastState == "ENDED"; }, waitMs);
        callee.waitForFinished(waitMs);

        // The same flood at sipp, registered as bob.
        SippPeer answering(benchScenario("options_uas.xml"), 120);
        answering.keepNoMessageLog();
        answering.addArguments(
                {QStringLiteral("-m"), QString::number(2 * floodPerSecond * floodSeconds)});
        if (!answering.startServer())
            throw std::runtime_error(answering.problem().toStdString());
        SippPeer registering(benchScenario("register_contact_uac.xml"));
        registering.addArguments({QStringLiteral("-key"), QStringLiteral("contactport"),
                                  QString::number(answering.sipPort())});
        if (!registering.startClient("127.0.0.1", server.sipPort(), "bob")
            || !registering.waitForFinished(waitMs) || registering.exitCode() != 0)
            throw std::runtime_error("sipp did not register: "
                                     + registering.report().toStdString());
        const double sippBefore = processCpuSeconds(answering.processId());
        const auto started = Clock::now();
        {
            OptionsSender sender("127.0.0.2", server.sipPort(), "sip:bob@127.0.0.1");
            sender.start(floodPerSecond * floodSeconds, floodPerSecond);
            spinUntil([&] { return Clock::now() - started > std::chrono::seconds(floodSeconds); },
                      (floodSeconds + 5) * 1000);
            sender.join();
            spinFor(2000);
            const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
            std::printf("| the same flood at sipp answering each 200 | %d of %d answered | sipp "
                        "CPU %.1f %% of a core |\n",
                        sender.answered(), sender.sent(),
                        100 * (processCpuSeconds(answering.processId()) - sippBefore) / seconds);
        }
        answering.stop();
        invoke(engine, "dispose");
    } catch (const std::exception &error) {
        std::fprintf(stderr, "bench_line_traffic: %s\n", error.what());
        return 1;
    }
    return 0;
}

// The front door against the SIP stack's own parser: any message the door keeps
// (LinphoneFrontDoor::judgeContent) is parsed by belle-sip as the stack would parse it (its
// header section), and must be parsed within parseBoundMs of thread CPU time; the stand-ins
// the stack parses in a refused request's place (the one its stateless answer is made of, of
// its lines as sent and of what the parser reads of them) must be kept by the door and are held
// to the same bound. Memory is bounded by the run's -malloc_limit_mb and -rss_limit_mb.
//
// With TAMSEL_FUZZ_LONGEST set to a file path, the longest parse of a kept message so far is
// written there (milliseconds, size, then the message), for the figures of a long run.

#include "support/fuzz_input.h"

#include "sip/engine/linphone_front_door.h"
#include "sip/engine/linphone_stand_in.h"
#include "utils/thread_cpu_clock.h"

#include <belle-sip/belle-sip.h>

#include <QFile>

#include <algorithm>

namespace {

using FuzzInput::require;
using Door = LinphoneFrontDoor;

// Generous beside what the kept shapes take (under 25 ms on the development machine while it
// builds; see the README), so that only a shape the bounds miss trips it.
constexpr double parseBoundMs = 100;

// The thread CPU time of the stack's parse of the message's header section: the least of three
// parses, so that a stretch of the machine's load or the first growth of the heap is not taken
// for the parser's own cost (a shape the bounds miss is slow every time).
double parseMs(const QByteArray &message)
{
    // What the stack's parser gets: the section unfolded.
    const QByteArray section = Door::unfolded(Door::headerSection(message));
    double least = 0;
    for (int run = 0; run < 3; ++run) {
        size_t parsed = 0;
        const double start = ThreadCpuClock::nowMs();
        belle_sip_message_t *result =
                belle_sip_message_parse_raw(section.constData(), size_t(section.size()), &parsed);
        const double took = ThreadCpuClock::nowMs() - start;
        if (result)
            belle_sip_object_unref(result);
        least = run == 0 ? took : std::min(least, took);
        if (least <= parseBoundMs / 4)
            break;
    }
    return least;
}

void noteLongest(double ms, const QByteArray &message)
{
    static double longest = 0;
    if (ms <= longest)
        return;
    longest = ms;
    const QByteArray path = qgetenv("TAMSEL_FUZZ_LONGEST");
    if (path.isEmpty())
        return;
    QFile file(QString::fromLocal8Bit(path));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(QByteArray::number(ms, 'f', 2) + " ms, " + QByteArray::number(message.size())
                   + " bytes\n" + message);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The parser's first run in a process sets itself up, which takes it tens of milliseconds.
    static const bool ready = [] {
        belle_sip_set_log_level(BELLE_SIP_LOG_FATAL);
        parseMs("OPTIONS sip:a@b SIP/2.0\r\nVia: SIP/2.0/UDP c;branch=z9hG4bK1\r\n\r\n");
        return true;
    }();
    Q_UNUSED(ready);
    const QByteArray message = FuzzInput::bytes(data, size);
    if (Door::judgeContent(message) == Door::Verdict::keep) {
        const double ms = parseMs(message);
        noteLongest(ms, message);
        require(ms <= parseBoundMs, "a kept message is parsed within the bound",
                QString::number(ms, 'f', 1) + " ms");
        return 0;
    }
    const QByteArrayList standIns = {
            LinphoneStandIn::forAnswer(message, LinphoneStandIn::Lines::asSent),
            LinphoneStandIn::forAnswer(message, LinphoneStandIn::Lines::readable)};
    for (const QByteArray &standIn : standIns) {
        if (standIn.isEmpty())
            continue;
        require(Door::judgeContent(standIn) == Door::Verdict::keep, "a stand-in is kept");
        require(standIn.size() <= message.size() + 128, "a stand-in is no larger than its message",
                QString::number(standIn.size()));
        const double ms = parseMs(standIn);
        require(ms <= parseBoundMs, "a stand-in is parsed within the bound",
                QString::number(ms, 'f', 1) + " ms");
    }
    return 0;
}

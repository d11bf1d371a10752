// What the SIP stack's parser takes over each shape of the README's cost table, beside what the
// front door makes of it: for each row, the thread CPU of belle-sip's parse of each shape's
// header section (unfolded, as the stack gets it; the least of three), its address cost and the
// door's verdict, printed as the README's table rows. Run by hand: bench_parse_cost [repeats]
// (the least of that many parses, default 3).

#include "sip/engine/linphone_front_door.h"
#include "utils/thread_cpu_clock.h"

#include <belle-sip/belle-sip.h>

#include <QByteArrayList>
#include <QList>

#include <algorithm>
#include <cstdio>

namespace {
using Door = LinphoneFrontDoor;

// The least thread CPU of `repeats` parses of the message's header section; -1 when the parser
// refuses it.
double parseMs(const QByteArray &message, int repeats)
{
    // The header section is cut and unfolded once, outside the timed loop, so only belle-sip's
    // parse is measured and not the copying done to prepare its input.
    const QByteArray section = Door::unfolded(Door::headerSection(message));
    // -1 means no run has finished yet; main clamps repeats to at least 1, so a parse the stack
    // accepts always replaces it.
    double least = -1;
    for (int run = 0; run < repeats; ++run) {
        // The parser writes a byte count into this variable; a count of zero, like a null message,
        // makes the shape count as refused.
        size_t parsed = 0;
        // Thread CPU rather than wall time, so time spent descheduled or on other threads does not
        // enter the figure.
        const double start = ThreadCpuClock::nowMs();
        belle_sip_message_t *result =
                belle_sip_message_parse_raw(section.constData(), size_t(section.size()), &parsed);
        const double took = ThreadCpuClock::nowMs() - start;
        // The first refusal ends the measurement at once; later repeats would parse the same
        // bytes, and a null result has nothing to release.
        if (!result || parsed == 0)
            return -1;
        // The message is released after the clock is read, so freeing it is not part of the timed
        // cost.
        belle_sip_object_unref(result);
        // Keeps the least of the runs: timings of 0.31, 0.28 and 0.30 ms return 0.28.
        least = least < 0 ? took : std::min(least, took);
    }
    return least;
}

// Builds a whole INVITE with fixed Via, From, To, Call-ID, CSeq, Contact and Max-Forwards. `extra`
// goes just before Content-Length, whose value always matches the `body` bytes of 'a' that follow
// the blank line. request(plain) ends in "Content-Length: 0" and an empty body.
QByteArray request(const QByteArray &uri, const QByteArray &extra = {}, qsizetype body = 0)
{
    return "INVITE " + uri
            + " SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bK-1\r\n"
              "From: <sip:bob@127.0.0.1>;tag=1\r\nTo: <sip:alice@127.0.0.1>\r\n"
              "Call-ID: bench@test\r\nCSeq: 1 INVITE\r\nContact: <sip:bob@127.0.0.1>\r\n"
              "Max-Forwards: 70\r\n"
            + extra + "Content-Length: " + QByteArray::number(body) + "\r\n\r\n"
            + QByteArray(body, 'a');
}

// One separate header per count, each with every '#' in the value replaced by its 1-based index.
// The value is copied first because replace changes the array in place. For example, chain("Via",
// 2, "a#") gives "Via: a1\r\nVia: a2\r\n".
QByteArray chain(const QByteArray &name, int count, const QByteArray &value)
{
    QByteArray headers;
    for (int i = 0; i < count; ++i)
        headers += name + ": " + QByteArray(value).replace('#', QByteArray::number(i + 1)) + "\r\n";
    return headers;
}

// One header of `count` URIs of `user` characters of user each (none: user-less).
QByteArray uris(const QByteArray &name, int count, int user, const QByteArray &host = "10.0.0.1")
{
    // Unlike chain, all URIs share a single header line, joined by commas.
    QByteArrayList list;
    for (int i = 0; i < count; ++i)
        list.append("<sip:" + (user ? QByteArray(user, 'u') + '@' : QByteArray()) + host + ";lr>");
    return name + ": " + list.join(',') + "\r\n";
}

// Builds a host name of 'h' labels of `label` characters separated by dots, where the dots count
// toward `length`.
QByteArray labels(int length, int label)
{
    QByteArray host;
    // Each pass appends one label and a dot, and the last label is cut to the room left. For
    // labels(1000, 10), 90 passes reach 990 characters and the 91st adds ten more plus a dot,
    // giving 1001.
    while (host.size() < length)
        host += QByteArray(std::min(label, int(length - host.size())), 'h') + '.';
    // Drops the trailing dot, so labels(1000, 10) ends at exactly 1000 characters.
    host.chop(1);
    return host;
}
} // namespace

// Builds every shape of the table, then prints one row per entry with three columns per message,
// in the order the row's label lists them.
int main(int argc, char **argv)
{
    // A non-numeric argument reads as 0 through atoi and is raised to 1, so every shape is parsed
    // at least once.
    const int repeats = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    // Only fatal messages from the stack get through, which keeps the table's output free of the
    // parser's complaints about refused shapes.
    belle_sip_set_log_level(BELLE_SIP_LOG_FATAL);
    // One untimed parse before the table, so the first row is not the stack's first parse.
    parseMs(request("sip:alice@127.0.0.1"), 1);
    const QByteArray plain = "sip:alice@127.0.0.1";
    // A 32-character user shared by the last address rows, beside the host forms that follow it.
    const QByteArray hex32 = "0123456789abcdef0123456789abcdef";
    // The '#' is replaced by chain with each header's index, so the 19 Via and 20 Record-Route
    // hosts built from it all differ.
    const QByteArray carrier = "proxy-#.edge-cluster-3.tokyo-east-1.sip.carrier.example.net";
    // A message with one extra header of the given name carrying a single URI whose user is 1,000
    // characters long.
    const auto withUser = [&](const QByteArray &name) {
        return request(plain, uris(name, 1, 1000));
    };
    // Each pair is a README label and its messages, one per slash-separated figure in the label.
    // Parameter sizes count the "p=" as well: two characters plus 62 'p's make the 64.
    const QList<std::pair<QByteArray, QList<QByteArray>>> rows = {
            {"a short INVITE", {request(plain)}},
            {"Request-URI user of 64 / 128 / 256",
             {request("sip:" + QByteArray(64, 'u') + "@127.0.0.1"),
              request("sip:" + QByteArray(128, 'u') + "@127.0.0.1"),
              request("sip:" + QByteArray(256, 'u') + "@127.0.0.1")}},
            {"Request-URI host of 64 / 128 / 256",
             {request("sip:alice@" + QByteArray(64, 'h')),
              request("sip:alice@" + QByteArray(128, 'h')),
              request("sip:alice@" + QByteArray(256, 'h'))}},
            {"Request-URI parameter of 64 / 128 / 150 / 155 / 256",
             {request(plain + ";p=" + QByteArray(62, 'p')),
              request(plain + ";p=" + QByteArray(126, 'p')),
              request(plain + ";p=" + QByteArray(148, 'p')),
              request(plain + ";p=" + QByteArray(153, 'p')),
              request(plain + ";p=" + QByteArray(254, 'p'))}},
            {"Route, one URI with a user of 100 / 250 / 500 / 1,000",
             {request(plain, uris("Route", 1, 100)), request(plain, uris("Route", 1, 250)),
              request(plain, uris("Route", 1, 500)), request(plain, uris("Route", 1, 1000))}},
            {"Route, 3 / 7 URIs of a 1,000-character user; 14 of 500",
             {request(plain, uris("Route", 3, 1000)), request(plain, uris("Route", 7, 1000)),
              request(plain, uris("Route", 14, 500))}},
            {"Route, a host label of 250 / 500 / 1,000",
             {request(plain, uris("Route", 1, 0, QByteArray(250, 'h'))),
              request(plain, uris("Route", 1, 0, QByteArray(500, 'h'))),
              request(plain, uris("Route", 1, 0, QByteArray(1000, 'h')))}},
            {"Route, a host of 1,000 in 10-character labels, with a user of 8 / with none",
             {request(plain, uris("Route", 1, 8, labels(1000, 10))),
              request(plain, uris("Route", 1, 0, labels(1000, 10)))}},
            {"Record-Route without a user, a URI parameter of 300 / 1,000; 40 parameters of 10",
             {request(plain, "Record-Route: <sip:10.0.0.1;p=" + QByteArray(300, 'p') + ">\r\n"),
              request(plain, "Record-Route: <sip:10.0.0.1;p=" + QByteArray(1000, 'p') + ">\r\n"),
              request(plain,
                      "Record-Route: <sip:10.0.0.1" + QByteArray(";pp=vvvvvv").repeated(40)
                              + ">\r\n")}},
            {"Record-Route / Service-Route / Contact / From / To / Refer-To / Referred-By / "
             "Diversion / P-Preferred-Identity: one URI with a user of 1,000",
             {withUser("Record-Route"), withUser("Service-Route"), withUser("Contact"),
              request(plain, "From: <sip:" + QByteArray(1000, 'u') + "@10.0.0.1>;tag=2\r\n"),
              request(plain, "To: <sip:" + QByteArray(1000, 'u') + "@10.0.0.1>\r\n"),
              withUser("Refer-To"), withUser("Referred-By"), withUser("Diversion"),
              withUser("P-Preferred-Identity")}},
            {"Path / P-Asserted-Identity / History-Info / Reply-To / Call-Info / Alert-Info / "
             "Error-Info / Remote-Party-ID / Accept-Contact / P-Called-Party-ID: the same",
             {withUser("Path"), withUser("P-Asserted-Identity"), withUser("History-Info"),
              withUser("Reply-To"), withUser("Call-Info"), withUser("Alert-Info"),
              withUser("Error-Info"), withUser("Remote-Party-ID"), withUser("Accept-Contact"),
              withUser("P-Called-Party-ID")}},
            {"Contact, a host label of 300; Via, a host label of 300 / a host of 300 in "
             "10-character "
             "labels",
             {request(plain, "Contact: <sip:a@" + QByteArray(300, 'h') + ".com>\r\n"),
              request(plain,
                      "Via: SIP/2.0/UDP " + QByteArray(300, 'h') + ".com;branch=z9hG4bK2\r\n"),
              request(plain, "Via: SIP/2.0/UDP " + labels(300, 10) + ";branch=z9hG4bK2\r\n")}},
            {"20 Record-Route of 53-character host names / of 53-character single labels",
             {request(plain,
                      chain("Record-Route", 20,
                            "<sip:edge-proxy-#.tokyo-2.sip.carrier-network.example.net;lr>")),
              request(plain, chain("Record-Route", 20, "<sip:" + QByteArray(53, 'h') + ";lr>"))}},
            {"20 Record-Route of 60-character host names with ftag and did + 19 Via, 12 kB SDP / "
             "6 Via and 6 Record-Route of 39-character host names",
             {request(plain,
                      chain("Via", 19,
                            "SIP/2.0/UDP " + carrier
                                    + ":5060;branch=z9hG4bK#abcdef0123456789;received=10.0.#.2;"
                                      "rport=5060")
                              + chain("Record-Route", 20,
                                      "<sip:" + carrier + ";lr;ftag=as5f3c2a1b;did=1a2.b3c1>"),
                      12000),
              request(plain,
                      chain("Via", 6,
                            "SIP/2.0/UDP sbc-#.tokyo-east-1.voice.carrier-01.net:5060;"
                            "branch=z9hG4bK#abcdef0123456789;rport=5060")
                              + chain("Record-Route", 6,
                                      "<sip:sbc-#.tokyo-east-1.voice.carrier-01.net;lr;"
                                      "ftag=as5f3c2a1b>"))}},
            {"20 Record-Route + 20 Via of addresses with a 12 kB SDP / SHAKEN Identity (900)",
             {request(plain,
                      chain("Via", 20,
                            "SIP/2.0/UDP 10.0.#.1:5060;branch=z9hG4bK#abcdef0123456789;"
                            "received=10.0.#.2;rport=5060")
                              + chain("Record-Route", 20,
                                      "<sip:10.0.#.1;lr;r2=on;ftag=as5f3c2a1b;did=1a2.b3c1>"),
                      12000),
              request(plain,
                      "Identity: eyJhbGciOiJFUzI1NiIsInBwdCI6InNoYWtlbiJ9." + QByteArray(700, 'A')
                              + '.' + QByteArray(86, 'B')
                              + ";info=<https://cert.example.org/passport.cer>;alg=ES256;"
                                "ppt=shaken\r\n")}},
            {"GRUU (160) / 32-hex + IPv6 (87) / `alias=` (99) / `x-ast-orig-host` (107) / IPv6 + "
             "`ob` + alias (126)",
             {request("sip:" + hex32
                      + "@sip.eu-central-1.voice.example-provider.com;gr=urn:uuid:"
                        "f81d4fae-7dec-11d0-a765-00a0c91e6bf6"),
              request("sip:" + hex32 + "@[2001:0db8:85a3:0000:0000:8a2e:0370:7334]"),
              request("sip:" + hex32 + "@192.168.100.200:5060;alias=192.168.100.200~5060~1"),
              request("sip:" + hex32
                      + "@192.168.100.200:5060;x-ast-orig-host=192.168.100.200:5060"),
              request("sip:" + hex32
                      + "@[2001:db8:85a3::8a2e:370:7334]:5060;ob;alias=[2001:db8:85a3::8a2e:370:"
                        "7335]~5060~1")}},
            {"Subject of 8,000; 1,000 short URIs in one Route (8 kB)",
             {request(plain, "Subject: " + QByteArray(8000, 's') + "\r\n"),
              request(plain, uris("Route", 1000, 0, "h"))}},
            {"a header folded onto a tab / onto a space and a tab (unfolded first)",
             {request(plain, "Subject: a\r\n\tb\r\n"), request(plain, "Subject: a\r\n \tb\r\n")}},
    };
    // One README row each: the shape, the parse times, the address costs ("over" the budget: the
    // count stops there), the door's verdicts (kept, or the status it answers).
    for (const auto &[name, messages] : rows) {
        // The three columns are gathered in step, one entry per message, so their slash-separated
        // positions line up with the label.
        QByteArrayList times;
        QByteArrayList costs;
        QByteArrayList verdicts;
        for (const QByteArray &message : messages) {
            const double ms = parseMs(message, repeats);
            // A refused parse prints "refused". Times under 10 ms keep two decimals and larger
            // ones keep one: 3.14159 prints "3.14" and 12.34 prints "12.3".
            times.append(ms < 0 ? QByteArray("refused")
                                : QByteArray::number(ms, 'f', ms < 10 ? 2 : 1));
            // The address cost is taken on the header section as cut, without the unfolding the
            // parse is given.
            const qint64 cost = Door::addressCost(Door::headerSection(message));
            // Any cost above the door's budget prints "over" instead of the number.
            costs.append(cost > Door::addressBudget ? QByteArray("over")
                                                    : QByteArray::number(cost));
            // The door judges the whole message, given its body size as the door's own bodySize
            // reads it.
            const Door::Verdict verdict = Door::judgeContent(message, Door::bodySize(message));
            // A keep verdict prints "kept"; any other verdict prints the status the door would
            // answer with.
            verdicts.append(verdict == Door::Verdict::keep
                                    ? QByteArray("kept")
                                    : QByteArray::number(Door::answerStatus(verdict)));
        }
        // Prints one Markdown table row per shape, with each column's entries joined by " / ".
        std::printf("| %s | %s ms | %s | %s |\n", name.constData(), times.join(" / ").constData(),
                    costs.join(" / ").constData(), verdicts.join(" / ").constData());
    }
    return 0;
}

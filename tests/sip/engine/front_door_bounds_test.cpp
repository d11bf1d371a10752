/*
 * Checks LinphoneFrontDoor, LinphoneStandIn, LinphoneOptionsAnswer and LinphoneRequestRules with
 * Qt Test by feeding each hand-built SIP bytes and comparing what comes back. The helpers in the
 * anonymous namespace build those bytes: request wraps an optional extra header block and body in
 * a whole request, while addresses and chain build long or repeated header lines. Most slots come
 * in pairs: a _data slot fills rows, and its namesake fetches one row at a time and checks a
 * verdict, status, rewritten datagram or answer. The door is asked in two ways, judgeContent on
 * bytes alone and judge on a datagram with its size and an address. A datagram judge keeps is then
 * rewritten by datagramForStack and must pass judgeContent again.
 */
#include "sip/engine/linphone_front_door.h"
#include "sip/engine/linphone_options_answer.h"
#include "sip/engine/linphone_request_rules.h"
#include "sip/engine/linphone_stand_in.h"

#include "support/test_registry.h"

#include <QTest>

namespace {
using Door = LinphoneFrontDoor;
using Verdict = Door::Verdict;

// A request with the usual headers, `extra` among them, and a body.
QByteArray request(const QByteArray &method, const QByteArray &uri, const QByteArray &extra = {},
                   const QByteArray &body = {})
{
    // Header order is fixed: request line, one Via with a z9hG4bK branch, From with a tag, To
    // without one, Call-ID, a CSeq naming the same method, Max-Forwards, then `extra`, then
    // Content-Length. Content-Length always counts `body`, so a row that wants a wrong or missing
    // count edits the result with replace afterwards. For example, the 31-byte offer below gives
    // "Content-Length: 31", which those rows then match on.
    return method + ' ' + uri
            + " SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bK-1\r\n"
              "From: <sip:bob@127.0.0.1>;tag=1\r\nTo: <sip:alice@127.0.0.1>\r\n"
              "Call-ID: bounds@test\r\nCSeq: 1 "
            + method + "\r\nMax-Forwards: 70\r\n" + extra
            + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// `count` URIs of this many characters (a user of that length at an address) in one header.
QByteArray addresses(const QByteArray &name, int count, int length)
{
    QByteArrayList uris;
    for (int i = 0; i < count; ++i)
        uris.append("<sip:" + QByteArray(length - 14, 'u') + "@10.0.0.1;lr>");
    // Joins with bare commas and no spaces, and ends with CRLF so the result drops straight into
    // request's `extra`.
    return name + ": " + uris.join(',') + "\r\n";
}

QByteArray chain(const QByteArray &name, int count, const QByteArray &value)
{
    QByteArray headers;
    // QByteArray(value) makes a fresh copy on each pass because replace edits in place; replacing
    // on one shared copy would leave no '#' after the first header.
    for (int i = 0; i < count; ++i)
        headers += name + ": " + QByteArray(value).replace('#', QByteArray::number(i)) + "\r\n";
    return headers;
}

// Thirty-two lowercase hex digits, used as the Request-URI user in the GRUU, IPv6 and alias rows.
const QByteArray hex32 = "0123456789abcdef0123456789abcdef";
} // namespace

// What the front door keeps of what reaches the SIP stack's parser: the real shapes of
// registrars and providers pass, the shapes the parser takes too long over are dropped with a
// verdict that says why and the status a request is answered with, and a dropped request's
// stand-in carries what its answer needs.
class FrontDoorBoundsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Every row here must come back Verdict::keep: long but ordinary user parts and URI
    // parameters, chains of addresses, folds, UTF-8 display names and a response.
    void realShapesAreKept_data()
    {
        QTest::addColumn<QByteArray>("message");
        // The Request-URI carries hex32 as its user, a long host and a gr parameter whose value is
        // a urn:uuid.
        QTest::newRow("GRUU Request-URI")
                << request("INVITE",
                           "sip:" + hex32
                                   + "@sip.eu-central-1.voice.example-provider.com;gr=urn:uuid:"
                                     "f81d4fae-7dec-11d0-a765-00a0c91e6bf6");
        // A fully written-out IPv6 address of 39 characters (eight four-digit groups and seven
        // colons) in brackets.
        QTest::newRow("32-hex user at a full IPv6 address") << request(
                "OPTIONS", "sip:" + hex32 + "@[2001:0db8:85a3:0000:0000:8a2e:0370:7334]");
        // This row and the next put a host and port inside a parameter value, joined by '~' here
        // and by ':' in the next; both are kept.
        QTest::newRow("kamailio alias") << request(
                "INVITE", "sip:" + hex32 + "@192.168.100.200:5060;alias=192.168.100.200~5060~1");
        QTest::newRow("x-ast-orig-host") << request(
                "INVITE",
                "sip:" + hex32 + "@192.168.100.200:5060;x-ast-orig-host=192.168.100.200:5060");
        // Combines a bracketed IPv6 host with a port, a parameter with no '=' (ob), and an alias
        // whose value is itself a bracketed IPv6 address.
        QTest::newRow("IPv6, ob and an IPv6 alias")
                << request("INVITE",
                           "sip:" + hex32
                                   + "@[2001:db8:85a3::8a2e:370:7334]:5060;ob;alias=[2001:db8:85a3:"
                                     "::8a2e:370:7335]~5060~1");
        // The body is 12007 bytes (5 + 12000 + 2). It rides along with the long chains, and the
        // request is still kept because body bytes do not count toward the header bounds; see
        // theBodyIsNotJudged.
        const QByteArray sdp = "v=0\r\n" + QByteArray(12000, 'a') + "\r\n";
        // Through chain's '#', each of the 20 Via and 20 Record-Route lines gets its own index in
        // its host, branch and received values.
        QTest::newRow("20 Record-Route and 20 Via of addresses with a 12 kB SDP")
                << request("INVITE", "sip:alice@127.0.0.1",
                           chain("Via", 20,
                                 "SIP/2.0/UDP 10.0.#.1:5060;branch=z9hG4bK#abcdef0123456789;"
                                 "received=10.0.#.2;rport=5060")
                                   + chain("Record-Route", 20,
                                           "<sip:10.0.#.1;lr;r2=on;ftag=as5f3c2a1b;did=1a2.b3c1>"),
                           sdp);
        // The Identity value runs to 828 bytes before its first ';' (41 + 700 + 1 + 86). Even so,
        // this row is kept while the 1100-byte Call-Info token among the dropped rows is not.
        QTest::newRow("SHAKEN Identity")
                << request("INVITE", "sip:alice@127.0.0.1",
                           "Identity: eyJhbGciOiJFUzI1NiIsInBwdCI6InNoYWtlbiJ9."
                                   + QByteArray(700, 'A') + '.' + QByteArray(86, 'B')
                                   + ";info=<https://cert.example.org/passport.cer>;alg=ES256;"
                                     "ppt=shaken\r\n");
        // Carriers' chains of host names with their dialog parameters.
        QTest::newRow("20 Record-Route of 60-character host names, 19 Via, a 12 kB SDP")
                << request("INVITE", "sip:alice@127.0.0.1",
                           chain("Via", 19,
                                 "SIP/2.0/UDP proxy-#.edge-cluster-3.tokyo-east-1.sip.carrier."
                                 "example.net:5060;branch=z9hG4bK#abcdef0123456789;"
                                 "received=10.0.#.2;rport=5060")
                                   + chain("Record-Route", 20,
                                           "<sip:proxy-#.edge-cluster-3.tokyo-east-1.sip.carrier."
                                           "example.net;lr;ftag=as5f3c2a1b;did=1a2.b3c1>"),
                           sdp);
        QTest::newRow("6 Via and 6 Record-Route of 39-character host names")
                << request("INVITE", "sip:alice@127.0.0.1",
                           chain("Via", 6,
                                 "SIP/2.0/UDP sbc-#.tokyo-east-1.voice.carrier-01.net:5060;"
                                 "branch=z9hG4bK#abcdef0123456789;rport=5060")
                                   + chain("Record-Route", 6,
                                           "<sip:sbc-#.tokyo-east-1.voice.carrier-01.net;lr;ftag="
                                           "as5f3c2a1b>"));
        // Twenty Record-Route lines with 53-character hosts and only lr, no body, must be kept.
        QTest::newRow("20 Record-Route of 53-character host names")
                << request("INVITE", "sip:alice@127.0.0.1",
                           chain("Record-Route", 20,
                                 "<sip:edge-proxy-#.tokyo-2.sip.carrier-network.example.net;lr>"));
        // A line that starts with a tab, or with a space then a tab, continues the Subject above
        // it rather than starting a header of its own.
        QTest::newRow("a header folded onto a tab")
                << request("INVITE", "sip:alice@127.0.0.1", "Subject: a\r\n\tb\r\n");
        QTest::newRow("a header folded onto a space and a tab")
                << request("INVITE", "sip:alice@127.0.0.1", "Subject: a\r\n \tb\r\n");
        // This Via puts its parameters on a folded line, holds spaces around the slashes of its
        // second value, and splits its two values with a comma. None of that may give badVia.
        QTest::newRow("a Via folded at its parameters")
                << request("OPTIONS", "sip:alice@127.0.0.1",
                           "Via: SIP/2.0/UDP [2001:db8::1]:5060\r\n ;branch=z9hG4bK-2;rport,\r\n"
                           "\tSIP / 2.0 / TCP proxy.example.net;received=10.0.0.1;rport=5061\r\n");
        // The display name is raw UTF-8 bytes above 0x7F and is kept, unlike 0x7F itself, which a
        // dropped row below answers with controlCharacter.
        QTest::newRow("a Japanese display name") << request(
                "INVITE", "sip:alice@127.0.0.1",
                QByteArray("P-Asserted-Identity: \"山田 太郎\" <sip:bob@127.0.0.1>\r\n"));
        // judgeContent takes responses too: this 401 has a branch holding '~' and a quoted
        // WWW-Authenticate and must be kept.
        QTest::newRow("a response") << QByteArray(
                "SIP/2.0 401 Unauthorized\r\nVia: SIP/2.0/UDP 127.0.0.1:39493;branch=z9hG4bK.1-q"
                "~2fSH8;rport=39493;received=127.0.0.1\r\nFrom: <sip:alice@127.0.0.1>;tag=x\r\n"
                "To: <sip:alice@127.0.0.1>;tag=y\r\nCall-ID: abc\r\nCSeq: 20 REGISTER\r\n"
                "WWW-Authenticate: Digest realm=\"127.0.0.1\", nonce=\"abc\"\r\n"
                "Content-Length: 0\r\n\r\n");
        // The fold falls right after the comma, so the two Route URIs sit on different lines.
        QTest::newRow("folded Route of host names")
                << request("OPTIONS", "sip:alice@127.0.0.1",
                           "Route: <sip:proxy-01.eu-central-1.example-provider.com;lr>,\r\n "
                           "<sip:proxy-02.eu-central-1.example-provider.com;lr>\r\n");
    }

    void realShapesAreKept()
    {
        QFETCH(QByteArray, message);
        // Only the message bytes are passed; no size or source address is involved.
        QCOMPARE(Door::judgeContent(message), Verdict::keep);
    }

    // Each row gives the bytes, the verdict judgeContent must return, and the status answerStatus
    // maps that verdict to. In these rows that status is 414 for the Request-URI verdicts, 513 for
    // size and cost verdicts, and 400 for everything read as unreadable.
    void costlyShapesAreDropped_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<Verdict>("verdict");
        QTest::addColumn<int>("status");
        // This URI is 22 + 250 = 272 characters and gives requestUriTooLong. The next two, at 124
        // and 239 characters, give requestUriParametersTooLong instead, so which verdict comes
        // back depends on more than total length.
        QTest::newRow("Request-URI parameter of 250")
                << request("OPTIONS", "sip:alice@127.0.0.1;p=" + QByteArray(250, 'a'))
                << Verdict::requestUriTooLong << 414;
        QTest::newRow("Request-URI parameters before a second @")
                << request("OPTIONS", "sip:alice@127.0.0.1;p=" + QByteArray(100, 'a') + "@b")
                << Verdict::requestUriParametersTooLong << 414;
        // Twenty parameters of 11 bytes each, 220 bytes in all, are dropped even though each one
        // is short.
        QTest::newRow("twenty short Request-URI parameters")
                << request("OPTIONS",
                           "sip:alice@127.0.0.1" + QByteArray(";p=vvvvvvvv").repeated(20))
                << Verdict::requestUriParametersTooLong << 414;
        // A single 1004-byte entry is enough for addressesTooCostly; it takes no count of URIs.
        QTest::newRow("Route of one URI of 1000")
                << request("OPTIONS", "sip:alice@127.0.0.1", addresses("Route", 1, 1000))
                << Verdict::addressesTooCostly << 513;
        QTest::newRow("Record-Route of 7 URIs of 1000")
                << request("INVITE", "sip:alice@127.0.0.1", addresses("Record-Route", 7, 1000))
                << Verdict::addressesTooCostly << 513;
        // Repeating the seven-entry header gives two lines of 7050 bytes each. The row expects
        // headerSectionTooLong, not addressesTooCostly, so the section's length is reported ahead
        // of the cost of its addresses.
        QTest::newRow("two Record-Route of 7 URIs of 1000") << request(
                "INVITE", "sip:alice@127.0.0.1", addresses("Record-Route", 7, 1000).repeated(2))
                                                            << Verdict::headerSectionTooLong << 513;
        // Fourteen 504-byte entries plus 13 commas make 7069 bytes, close to the 7034 bytes of the
        // seven-of-1000 row, and they give the same verdict.
        QTest::newRow("Route of 14 URIs of 500")
                << request("OPTIONS", "sip:alice@127.0.0.1", addresses("Route", 14, 500))
                << Verdict::addressesTooCostly << 513;
        // A 300-byte host alone is costly here, with a one-letter user part.
        QTest::newRow("a host name of 300 in a Contact")
                << request("OPTIONS", "sip:alice@127.0.0.1",
                           "Contact: <sip:a@" + QByteArray(300, 'h') + ".com>\r\n")
                << Verdict::addressesTooCostly << 513;
        // Via hosts count among the addresses: the same 300-byte host gives addressesTooCostly
        // here, not badVia.
        QTest::newRow("a Via host of 300")
                << request("OPTIONS", "sip:alice@127.0.0.1",
                           "Via: SIP/2.0/UDP " + QByteArray(300, 'h') + ".com;branch=z9hG4bK2\r\n")
                << Verdict::addressesTooCostly << 513;
        // A 1100-byte parameter value gives parameterTooLong even though it sits on a URI header.
        QTest::newRow("a Call-Info token of 1100") << request(
                "INVITE", "sip:alice@127.0.0.1",
                "Call-Info: <http://example.com/a>;token=" + QByteArray(1100, 't') + "\r\n")
                                                   << Verdict::parameterTooLong << 513;
        // Three Subject lines of 3011 bytes each (9 + 3000 + 2) add 9033 bytes, which puts the
        // section over its bound with no addresses at all.
        QTest::newRow("headers of 9000 bytes") << request(
                "OPTIONS", "sip:alice@127.0.0.1", chain("Subject", 3, QByteArray(3000, 's')))
                                               << Verdict::headerSectionTooLong << 513;
        // A bare LF ends a line as CRLF does; a carriage return that ends no line would hide a
        // line inside another from the stack, which reads lines to CRLF.
        QTest::newRow("a Request-URI across a lone line feed") << request(
                "OPTIONS",
                "sip:alice@127.0.0.1;p=" + QByteArray(60, 'a') + '\n' + QByteArray(60, 'a'))
                                                               << Verdict::headerWithoutName << 400;
        // The CR between 'a' and 'b' ends no line, so it gives malformed rather than being read as
        // a line break.
        QTest::newRow("a lone carriage return")
                << request("OPTIONS", "sip:alice@127.0.0.1", "Subject: a\rb\r\n")
                << Verdict::malformed << 400;
        // The stack looks for a message's start before it parses, and would read from
        // another place than the door.
        const QByteArray kept = request("OPTIONS", "sip:alice@127.0.0.1");
        // With no " SIP/2.0" the first line is neither a request line nor a status line.
        QTest::newRow("a first line without a SIP version")
                << QByteArray("OPT\r\n\r\n") << Verdict::noMessageStart << 400;
        QTest::newRow("a method that is no token")
                << "OPT(IONS" + kept.mid(7) << Verdict::noMessageStart << 400;
        // Reuses kept's headers from just after its first CRLF, but the status line has no numeric
        // code.
        QTest::newRow("a status line without a status")
                << "SIP/2.0 OK\r\n" + kept.mid(kept.indexOf("\r\n") + 2) << Verdict::noMessageStart
                << 400;
        // The LF ends the Subject line at 'a' and leaves "b" as a line without a colon, hence
        // headerWithoutName. The Request-URI row above takes the same path: its second run of 60
        // 'a's followed by " SIP/2.0" becomes a line without a colon.
        QTest::newRow("a lone line feed in a value")
                << request("OPTIONS", "sip:alice@127.0.0.1", "Subject: a\nb\r\n")
                << Verdict::headerWithoutName << 400;
        // What the parser reads other than it stands: it drops control characters from a
        // value, reads a line without a colon as a header, fails a whole message over a From
        // it cannot read (left to the parser itself), and the stack stops at a NUL.
        const QList<std::tuple<const char *, QByteArray, Verdict>> unreadable = {
                {"a NUL", QByteArray("Subject: a\0b\r\n", 15), Verdict::controlCharacter},
                {"an escape in a display name", "P-Asserted-Identity: \"a\x1b[2Jb\" <sip:a@b>\r\n",
                 Verdict::controlCharacter},
                {"a delete", "Subject: a\x7f\r\n", Verdict::controlCharacter},
                {"a line without a colon", "Subject a\r\n", Verdict::headerWithoutName},
                {"a name of two words", "Sub ject: a\r\n", Verdict::headerWithoutName},
                {"no name before the colon", ": a\r\n", Verdict::headerWithoutName},
                {"two Content-Length", "Content-Length: 0\r\n", Verdict::badContentLength},
                {"a Via with port 99999", "Via: SIP/2.0/UDP 10.0.0.9:99999;branch=z9hG4bK-9\r\n",
                 Verdict::badVia},
                {"a Via with rport 65536",
                 "Via: SIP/2.0/UDP 10.0.0.9;rport=65536;branch=z9hG4bK-9\r\n", Verdict::badVia},
                {"a Via without its protocol", "Via: UDP 10.0.0.9;branch=z9hG4bK-9\r\n",
                 Verdict::badVia},
                {"a Via without a host", "Via: SIP/2.0/UDP ;branch=z9hG4bK-9\r\n", Verdict::badVia},
                {"a Via of two values, the second broken",
                 "Via: SIP/2.0/UDP 10.0.0.8;branch=z9hG4bK-8, SIP/2.0/UDP 10.0.0.9:x\r\n",
                 Verdict::badVia},
        };
        // Each header goes into a plain OPTIONS as `extra`. In the two-Content-Length row, that
        // puts the request's own "Content-Length: 0" right after the added one, and every row
        // expects 400. The NUL row builds its QByteArray with an explicit size because the
        // char-pointer constructor stops at the first NUL.
        for (const auto &[name, header, verdict] : unreadable)
            QTest::newRow(name) << request("OPTIONS", "sip:alice@127.0.0.1", header) << verdict
                                << 400;
        // The lines of a clean INVITE, each made unreadable.
        const QByteArray clean = request("INVITE", "sip:alice@127.0.0.1");
        // Each row names a substring of `clean` and what replaces it; each substring occurs once
        // in `clean`, so replace changes just that line. 2147483648 is 2^31, one past the largest
        // signed 32-bit value. An empty replacement removes the line outright, as in the "no CSeq"
        // and "no Via" rows.
        const QList<std::tuple<const char *, QByteArray, QByteArray, Verdict>> lines = {
                {"a folded first header", "\r\nVia:", "\r\n Via:", Verdict::headerWithoutName},
                {"a CSeq of no number", "CSeq: 1 ", "CSeq: x ", Verdict::badCSeq},
                {"a CSeq number with a letter", "CSeq: 1 ", "CSeq: 1x ", Verdict::badCSeq},
                {"a CSeq of 2^31", "CSeq: 1 ", "CSeq: 2147483648 ", Verdict::badCSeq},
                {"a CSeq of another method", "CSeq: 1 INVITE", "CSeq: 1 OPTIONS", Verdict::badCSeq},
                {"a CSeq without its method", "CSeq: 1 INVITE", "CSeq: 1", Verdict::badCSeq},
                {"no CSeq", "CSeq: 1 INVITE\r\n", "", Verdict::badCSeq},
                {"no Via", "Via: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bK-1\r\n", "",
                 Verdict::badVia},
                {"a Content-Length of no number", "Content-Length: 0", "Content-Length: -1",
                 Verdict::badContentLength},
        };
        // QByteArray(clean) copies first because replace edits in place and `clean` must stay
        // whole for the following rows.
        for (const auto &[name, line, replacement, verdict] : lines)
            QTest::newRow(name) << QByteArray(clean).replace(line, replacement) << verdict << 400;
    }

    // What RFC 3261 lets a datagram be written as (§7.3.1, §18.3, §20.14), as registrars,
    // border controllers that rewrite a body and older phones send it: kept, and given to the
    // stack as the door reads it, one header a line, each line ended by CRLF, a fold one space,
    // a missing Content-Length the rest of the datagram, bytes after the counted body cut off.
    // A body shorter than its count is an error, and a header section must end.
    void aDatagramIsReadAsItMayBeWritten_data()
    {
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<Verdict>("verdict");
        // forStack is what datagramForStack must return; rows that are not kept leave it empty
        // because the test returns right after judge.
        QTest::addColumn<QByteArray>("forStack");
        // The offer is exactly 31 bytes (5 + 26), which is the "31" the reshaped rows search for.
        const QByteArray offer = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\n";
        const QByteArray invite = request("INVITE", "sip:alice@127.0.0.1", {}, offer);
        const QByteArray options = request("OPTIONS", "sip:alice@127.0.0.1");
        // Copies `invite` before each replace so every row starts from the same unedited request.
        const auto reshaped = [&](const QByteArray &from, const QByteArray &to) {
            return QByteArray(invite).replace(from, to);
        };
        // sectionEnd counts through the blank line, so invite.first(sectionEnd) is the whole
        // header section, and the 31-byte offer follows it.
        const qsizetype sectionEnd = invite.indexOf("\r\n\r\n") + 4;
        QByteArray bareLineFeeds = invite.first(sectionEnd);
        // Only the section's CRLFs become LF; offer is appended later with its own CRLFs, and the
        // row expects the section's CRLFs restored.
        bareLineFeeds.replace("\r\n", "\n");
        // A missing Content-Length comes back as "Content-Length: 31" where invite has it, but
        // none is added when nothing follows the section. A compact "l:" keeps its compact name
        // once unfolded. White space before and after a folded value goes, leaving
        // "Content-Length: 31". first(sectionEnd - 2) drops the blank line's CRLF, so that section
        // never ends. A count of 200 over a 31-byte body gives badContentLength.
        const QList<std::tuple<const char *, QByteArray, Verdict, QByteArray>> rows = {
                {"as long as its body", invite, Verdict::keep, invite},
                {"two bytes after its body", invite + "\r\n", Verdict::keep, invite},
                {"four bytes after its body", invite + "\r\n\r\n", Verdict::keep, invite},
                {"a request after a body counted short",
                 reshaped("Content-Length: 31", "Content-Length: 0") + options, Verdict::keep,
                 invite.first(sectionEnd).replace("Content-Length: 31", "Content-Length: 0")},
                {"no Content-Length", reshaped("Content-Length: 31\r\n", ""), Verdict::keep,
                 invite},
                {"no Content-Length and no body",
                 QByteArray(options).replace("Content-Length: 0\r\n", ""), Verdict::keep,
                 QByteArray(options).replace("Content-Length: 0\r\n", "")},
                {"a Content-Length folded onto a space",
                 reshaped("Content-Length: 31", "Content-Length:\r\n 31"), Verdict::keep, invite},
                {"a compact Content-Length folded onto a tab",
                 reshaped("Content-Length: 31", "l:\r\n\t31"), Verdict::keep,
                 reshaped("Content-Length: 31", "l: 31")},
                {"a value folded twice around white space",
                 reshaped("Content-Length: 31", "Content-Length:  \r\n \t 31 \r\n  "),
                 Verdict::keep, invite},
                {"bare line feeds", bareLineFeeds + offer, Verdict::keep, invite},
                {"a folded quoted display name",
                 reshaped("From: <sip:bob", "From: \"Yamada\r\n Taro\" <sip:bob"), Verdict::keep,
                 reshaped("From: <sip:bob", "From: \"Yamada Taro\" <sip:bob")},
                {"longer than its body",
                 reshaped("Content-Length: 31", "Content-Length: 200"),
                 Verdict::badContentLength,
                 {}},
                {"a header section with no end",
                 invite.first(sectionEnd - 2),
                 Verdict::unreadable,
                 {}},
                {"a keep-alive", "\r\n\r\n", Verdict::keep, "\r\n\r\n"},
        };
        for (const auto &[name, datagram, verdict, forStack] : rows)
            QTest::newRow(name) << datagram << verdict << forStack;
    }

    void aDatagramIsReadAsItMayBeWritten()
    {
        QFETCH(QByteArray, datagram);
        QFETCH(Verdict, verdict);
        QFETCH(QByteArray, forStack);
        const QHostAddress registrar("127.0.0.1");
        QCOMPARE(Door::judge(datagram, datagram.size(), registrar, {registrar}), verdict);
        // A dropped row has no rewritten datagram to check.
        if (verdict != Verdict::keep)
            return;
        QCOMPARE(Door::datagramForStack(datagram), forStack);
        // The rewritten datagram, judged again with its own bodySize, must still be kept, so what
        // datagramForStack produces passes the door's own checks.
        QCOMPARE(Door::judgeContent(forStack, Door::bodySize(forStack)), Verdict::keep);
    }

    // What the stack's parser reads of a folded header section: each header on one line, a
    // fold and the white space around it one space, every tab a space; a stream's message is
    // framed by the section as it came, so its size may change.
    void foldedLinesAreUnfolded()
    {
        // Subject folds twice, once onto a tab and once onto a space and a tab, and X-Tab has a
        // tab right after its colon.
        const QByteArray folded = request("OPTIONS", "sip:alice@127.0.0.1",
                                          "Subject: a\r\n\tb\r\n \tc\r\nX-Tab:\td\r\n");
        // headerSection gives a QByteArrayView that owns nothing; toByteArray copies it into bytes
        // that unfolded can work on.
        const QByteArray section = Door::headerSection(folded).toByteArray();
        const QByteArray unfolded = Door::unfolded(section);
        // Each fold, together with the white space around it, becomes one space, so "a", "\r\n\tb"
        // and "\r\n \tc" turn into "a b c".
        QVERIFY(unfolded.contains("\r\nSubject: a b c\r\nX-Tab: d\r\n"));
        QVERIFY(unfolded.endsWith("\r\n\r\n"));
        // The tab after X-Tab's colon becomes a space as well, so no tab is left anywhere in the
        // section.
        QVERIFY(!unfolded.contains('\t'));
        QCOMPARE(Door::judgeContent(unfolded), Verdict::keep);
        // Unfolding twice gives the same bytes, so a section that is already flat passes through
        // unchanged.
        QCOMPARE(Door::unfolded(unfolded), unfolded);
    }

    // A request whose own lines the parser refuses is still answered: a stand-in of the lines
    // the parser reads of them.
    void readableStandInKeepsWhatAnAnswerMatches()
    {
        // Several lines break at once here: a second Via with port 99999, a From display name of
        // raw non-ASCII bytes, a Call-ID with a space, and a CSeq number with a letter.
        const QByteArray refused = "INVITE sip:alice@127.0.0.1 SIP/2.0\r\n"
                                   "Via: SIP/2.0/UDP 127.0.0.1:5070;branch=z9hG4bK-a\r\n"
                                   "Via: SIP/2.0/UDP 10.0.0.9:99999;branch=z9hG4bK-b\r\n"
                                   "From: \xe2\x80\xae"
                                   "caller <sip:c@127.0.0.1>;tag=9z\r\n"
                                   "To: <sip:alice@127.0.0.1>\r\nCall-ID: a b@c\r\n"
                                   "CSeq: 1x INVITE\r\nContent-Length: 3\r\n\r\nv=0";
        // With Lines::readable the output keeps only the top Via, and keeps From's tag but not its
        // display name or URI. It drops the space from the Call-ID, reads "1x" as 1, and writes
        // every URI as sip:refused.invalid. It also adds Max-Forwards and Contact and ends with
        // Content-Length: 0 and no body.
        QCOMPARE(LinphoneStandIn::forAnswer(refused, LinphoneStandIn::Lines::readable, 0),
                 QByteArray("INVITE sip:refused.invalid SIP/2.0\r\n"
                            "Via: SIP/2.0/UDP 127.0.0.1:5070;branch=z9hG4bK-a\r\n"
                            "From: <sip:refused.invalid>;tag=9z\r\n"
                            "To: <sip:refused.invalid>\r\nCall-ID: ab@c\r\nCSeq: 1 INVITE\r\n"
                            "Max-Forwards: 70\r\nContact: <sip:refused.invalid>\r\n"
                            "Content-Length: 0\r\n\r\n"));
        // The refused section itself still counts a 3-byte body, read by contentLength from
        // headerSection.
        QCOMPARE(Door::contentLength(Door::headerSection(refused)), 3);
        // swallowed(3) ends with a section that counts those 3 bytes, and the door must keep that
        // section.
        QVERIFY(LinphoneStandIn::swallowed(3).endsWith("Content-Length: 3\r\n\r\n"));
        QCOMPARE(Door::judgeContent(LinphoneStandIn::swallowed(3)), Verdict::keep);
    }

    void costlyShapesAreDropped()
    {
        QFETCH(QByteArray, message);
        QFETCH(Verdict, verdict);
        QFETCH(int, status);
        // answerStatus maps each verdict to its status, and every dropping verdict needs a
        // non-empty reason.
        QCOMPARE(Door::judgeContent(message), verdict);
        QCOMPARE(Door::answerStatus(verdict), status);
        QVERIFY(!Door::reason(verdict).isEmpty());
    }

    // The body after the header section is not the parser's: no length of it is dropped.
    void theBodyIsNotJudged()
    {
        // The body holds a 4004-character "sip:" line, far past the Request-URI bounds, yet
        // judgeContent keeps the request.
        const QByteArray body = "v=0\r\nsip:" + QByteArray(4000, 'u') + "\r\n";
        QCOMPARE(Door::judgeContent(request("INVITE", "sip:alice@127.0.0.1", {}, body)),
                 Verdict::keep);
        // A leading CRLF before the request line stays part of the section, and the section ends
        // at its blank line, before "body".
        QCOMPARE(Door::headerSection("\r\nOPTIONS sip:a SIP/2.0\r\nA: b\r\n\r\nbody"),
                 QByteArrayView("\r\nOPTIONS sip:a SIP/2.0\r\nA: b\r\n\r\n"));
    }

    void standInCarriesTheAnswerLines()
    {
        // Compact names v, f, i and l sit among long ones, and the second Via is folded after its
        // semicolon. The Record-Route holds seven 1004-byte entries, and the body is the four
        // bytes "v=0\n".
        const QByteArray dropped = "INVITE sip:alice@127.0.0.1;p=" + QByteArray(300, 'p')
                + " SIP/2.0\r\nv: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bK-a\r\n"
                  "Via: SIP/2.0/UDP 10.0.0.1:5060;\r\n branch=z9hG4bK-b\r\nf: <sip:bob@x>;tag=9\r\n"
                  "To: <sip:alice@127.0.0.1>\r\ni: stand-in@test\r\nCSeq: 7 INVITE\r\n"
                + addresses("Record-Route", 7, 1000) + "l: 4\r\n\r\nv=0\n";
        // Both the 322-character Request-URI and the Record-Route exceed their bounds; the verdict
        // names the Request-URI.
        QCOMPARE(Door::judgeContent(dropped), Verdict::requestUriTooLong);
        const QByteArray standIn = LinphoneStandIn::forAnswer(dropped);
        // Unlike the readable case, this default keeps both Vias, the compact names, and the From
        // and To as they came, with the fold turned into one space. It drops the Record-Route and
        // writes "l: 4" out as "Content-Length: 4" while leaving the body off.
        QCOMPARE(standIn,
                 QByteArray("INVITE sip:refused.invalid SIP/2.0\r\n"
                            "v: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bK-a\r\n"
                            "Via: SIP/2.0/UDP 10.0.0.1:5060; branch=z9hG4bK-b\r\n"
                            "f: <sip:bob@x>;tag=9\r\nTo: <sip:alice@127.0.0.1>\r\n"
                            "i: stand-in@test\r\nCSeq: 7 INVITE\r\nMax-Forwards: 70\r\n"
                            "Contact: <sip:refused.invalid>\r\nContent-Length: 4\r\n\r\n"));
        QCOMPARE(Door::judgeContent(standIn), Verdict::keep);
    }

    void noStandInWithoutTheLinesOfAnAnswer_data()
    {
        QTest::addColumn<QByteArray>("message");
        const QByteArray longUri = "sip:alice@127.0.0.1;p=" + QByteArray(300, 'p');
        // The Contact of seven 1004-byte entries gets this response dropped, but a status line is
        // no request line, so forAnswer returns nothing.
        QTest::newRow("a response")
                << QByteArray("SIP/2.0 200 OK\r\nVia: SIP/2.0/UDP 1.1.1.1;branch=z9hG4bK1\r\n"
                              "From: <sip:a@b>;tag=1\r\nTo: <sip:c@d>\r\nCall-ID: x\r\n"
                              "CSeq: 1 INVITE\r\n")
                        + addresses("Contact", 7, 1000) + "\r\n";
        // The long URI gets the request dropped; with Call-ID removed, forAnswer returns empty
        // bytes.
        QTest::newRow("no Call-ID")
                << request("INVITE", longUri).replace("Call-ID: bounds@test\r\n", "");
        // The 1000-byte user sits in From, a line the default forAnswer copies as it came, and the
        // result is empty.
        QTest::newRow("the costly address is in the From")
                << request("INVITE", "sip:alice@127.0.0.1")
                           .replace("<sip:bob@127.0.0.1>",
                                    "<sip:" + QByteArray(1000, 'u') + "@127.0.0.1>");
        // A lowercase method is dropped with the long URI and gets no output;
        // eachMethodHasItsAnswers shows lowercase "invite" also gets 501 outside a dialog.
        QTest::newRow("a method that is no word in capitals") << request("invite", longUri);
    }

    void noStandInWithoutTheLinesOfAnAnswer()
    {
        QFETCH(QByteArray, message);
        // Checks first that the row is dropped at all, so an empty forAnswer means refusal and not
        // a kept message.
        QVERIFY(Door::judgeContent(message) != Verdict::keep);
        QCOMPARE(LinphoneStandIn::forAnswer(message), QByteArray());
    }

    // The one table of request answers, outside a dialog and inside one.
    void eachMethodHasItsAnswers_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<int>("outside");
        QTest::addColumn<int>("inside");
        // 0 means the method is not refused. BYE, PRACK, NOTIFY, INFO and UPDATE get 481 outside a
        // dialog and 0 inside. REFER gets 603 either way, and REGISTER gets 405 outside only.
        // Unknown and lowercase names get 501 outside and 0 inside.
        const QList<std::tuple<const char *, int, int>> rows = {
                {"INVITE", 0, 0},        {"ACK", 0, 0},         {"CANCEL", 0, 0},
                {"OPTIONS", 0, 0},       {"BYE", 481, 0},       {"PRACK", 481, 0},
                {"NOTIFY", 481, 0},      {"INFO", 481, 0},      {"UPDATE", 481, 0},
                {"REFER", 603, 603},     {"REGISTER", 405, 0},  {"MESSAGE", 405, 405},
                {"SUBSCRIBE", 405, 405}, {"PUBLISH", 405, 405}, {"FOOBAR", 501, 0},
                {"invite", 501, 0},
        };
        for (const auto &[method, outside, inside] : rows)
            QTest::newRow(method) << QByteArray(method) << outside << inside;
    }

    void eachMethodHasItsAnswers()
    {
        QFETCH(QByteArray, method);
        QFETCH(int, outside);
        QFETCH(int, inside);
        // The second argument selects the column: false for outside a dialog, true for inside.
        QCOMPARE(LinphoneRequestRules::methodRefusal(method, false), outside);
        QCOMPARE(LinphoneRequestRules::methodRefusal(method, true), inside);
    }

    // Allow lists the methods the table lets through, never one answered 405; the stack's own
    // list is cut to those, in its order.
    void allowListsWhatIsTaken_data()
    {
        QTest::addColumn<QByteArray>("listed");
        QTest::addColumn<QByteArray>("allowed");
        // The table's list leaves out REGISTER, MESSAGE, SUBSCRIBE, PUBLISH and the unknown names,
        // but keeps REFER, which is refused with 603 rather than 405.
        QTest::newRow("the table's")
                << LinphoneRequestRules::allowedMethods()
                << QByteArray("INVITE, ACK, CANCEL, OPTIONS, BYE, PRACK, NOTIFY, INFO, UPDATE, "
                              "REFER");
        // The stack's own order survives (REFER before NOTIFY, PRACK after INFO), with MESSAGE and
        // SUBSCRIBE taken out.
        QTest::newRow("the stack's")
                << QByteArray("INVITE, ACK, CANCEL, OPTIONS, BYE, REFER, NOTIFY, MESSAGE, "
                              "SUBSCRIBE, INFO, PRACK, UPDATE")
                << QByteArray("INVITE, ACK, CANCEL, OPTIONS, BYE, REFER, NOTIFY, INFO, PRACK, "
                              "UPDATE");
        // Input without spaces still comes back joined by ", ".
        QTest::newRow("unspaced, with REGISTER, PUBLISH and an unknown one")
                << QByteArray("INVITE,REGISTER,PUBLISH,FOOBAR,BYE") << QByteArray("INVITE, BYE");
        // When nothing survives, the result is an empty QByteArray, not a list with blanks.
        QTest::newRow("none taken") << QByteArray("MESSAGE, SUBSCRIBE") << QByteArray();
    }

    void allowListsWhatIsTaken()
    {
        QFETCH(QByteArray, listed);
        QFETCH(QByteArray, allowed);
        QCOMPARE(LinphoneRequestRules::allowedOf(listed), allowed);
    }

    // The header section's bound holds for the section the stack is given: a datagram whose
    // body no Content-Length counts gets one, which counts too.
    void anAddedContentLengthCountsInTheBound()
    {
        const QHostAddress registrar("127.0.0.1");
        // A 10-byte body, so the count the door adds is "Content-Length: 10\r\n", 20 bytes.
        const QByteArray counted = request("OPTIONS", "sip:alice@127.0.0.1", {}, "0123456789");
        const qsizetype length = counted.indexOf("Content-Length:");
        // uncounted is the same request cut just before its Content-Length line, followed by the
        // blank line's CRLF and the body, so its section counts nothing.
        const QByteArray uncounted = counted.first(length) + "\r\n0123456789";
        // Padded so that the section without a Content-Length is just within the bound.
        const qsizetype room =
                LinphoneFrontDoor::longestHeaderSection - (uncounted.size() - 10) - 11;
        // The Subject line is room + 11 bytes (9 for "Subject: ", 2 for CRLF). Added to
        // uncounted's section of uncounted.size() - 10 bytes, it makes the padded section exactly
        // longestHeaderSection long.
        const QByteArray subject = "Subject: " + QByteArray(room, 's') + "\r\n";
        const QByteArray padded = QByteArray(uncounted).insert(length, subject);
        // The 20-byte Content-Length that would be added pushes that section 20 bytes over, so
        // judge drops it.
        QCOMPARE(Door::judge(padded, padded.size(), registrar, {registrar}),
                 Verdict::headerSectionTooLong);
        // Removes 20 's' bytes right after "Subject: " (offset length + 9), leaving exactly room
        // for the added count.
        const QByteArray shorter = QByteArray(padded).remove(length + 9, 20);
        QCOMPARE(Door::judge(shorter, shorter.size(), registrar, {registrar}), Verdict::keep);
        // With the count added, the rewritten section is exactly longestHeaderSection bytes and
        // still kept, so a section equal to the bound passes.
        QCOMPARE(Door::datagramForStack(shorter).indexOf("\r\n\r\n") + 4,
                 LinphoneFrontDoor::longestHeaderSection);
    }

    // A ping (an OPTIONS outside a dialog, without a body) is answered by the door from its
    // own lines; its Via headers come back one a line, the top one with where it came from
    // (127.0.0.1:5070); anything else is the stack's (no answer).
    void aPingIsAnsweredFromItsLines_data()
    {
        QTest::addColumn<QByteArray>("head");     // the lines before From
        QTest::addColumn<QByteArray>("rest");     // the lines after CSeq, and what follows
        QTest::addColumn<QByteArrayList>("vias"); // the answer's, or none: not answered
        const QByteArray end = "Content-Length: 0\r\n\r\n";
        QTest::newRow("rport asked")
                << QByteArray("Via: SIP/2.0/UDP 127.0.0.1:5070;rport;branch=z9hG4bK1\r\n") << end
                << QByteArrayList{"SIP/2.0/UDP 127.0.0.1:5070;rport=5070;branch=z9hG4bK1;"
                                  "received=127.0.0.1"};
        // An rport that already has a value keeps 5071, not the source port 5070, and received is
        // still appended.
        QTest::newRow("rport with a value")
                << QByteArray("Via: SIP/2.0/UDP 127.0.0.1:5070;branch=z9hG4bK1;rport=5071\r\n")
                << end
                << QByteArrayList{"SIP/2.0/UDP 127.0.0.1:5070;branch=z9hG4bK1;rport=5071;"
                                  "received=127.0.0.1"};
        QTest::newRow("another host, no rport")
                << QByteArray("Via: SIP/2.0/UDP proxy.example.com;branch=z9hG4bK1\r\n") << end
                << QByteArrayList{"SIP/2.0/UDP proxy.example.com;branch=z9hG4bK1;"
                                  "received=127.0.0.1"};
        // Host and port match the source and there is no rport, so the Via comes back unchanged.
        QTest::newRow("its own host, no rport")
                << QByteArray("Via: SIP/2.0/UDP 127.0.0.1:5070;branch=z9hG4bK1\r\n") << end
                << QByteArrayList{"SIP/2.0/UDP 127.0.0.1:5070;branch=z9hG4bK1"};
        QTest::newRow("relayed: compact, comma-separated and folded Vias, no Content-Length")
                << QByteArray("v: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bKp, SIP/2.0/UDP "
                              "10.0.0.2:5060;branch=z9hG4bKa\r\nVia: SIP/2.0/UDP\r\n "
                              "10.0.0.3;branch=z9hG4bKb\r\n")
                << QByteArray("\r\n")
                << QByteArrayList{"SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bKp",
                                  "SIP/2.0/UDP 10.0.0.2:5060;branch=z9hG4bKa",
                                  "SIP/2.0/UDP 10.0.0.3;branch=z9hG4bKb"};
        const QByteArray via = "Via: SIP/2.0/UDP 127.0.0.1:5070;branch=z9hG4bK1\r\n";
        // From here on each row leaves the ping unanswered: a counted body, an uncounted body, a
        // section with no end, a missing or broken Via, or a second Call-ID after CSeq.
        QTest::newRow("a body counted") << via << QByteArray("l: 3\r\n\r\nabc") << QByteArrayList();
        QTest::newRow("a body after the section, none counted")
                << via << QByteArray("\r\nabc") << QByteArrayList();
        QTest::newRow("a section not ended")
                << via << QByteArray("Content-Length: 0\r\n") << QByteArrayList();
        QTest::newRow("no Via") << QByteArray() << end << QByteArrayList();
        QTest::newRow("a broken Via")
                << QByteArray("Via: SIP/2.0 127.0.0.1\r\n") << end << QByteArrayList();
        QTest::newRow("a second Call-ID") << via << "Call-ID: other\r\n" + end << QByteArrayList();
    }

    void aPingIsAnsweredFromItsLines()
    {
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, rest);
        QFETCH(QByteArrayList, vias);
        // head goes between the request line and From, and rest goes after CSeq, so each row
        // controls the Vias and how the section ends.
        const QByteArray ping = "OPTIONS sip:alice@127.0.0.1:5060 SIP/2.0\r\n" + head
                + "From: <sip:registrar@127.0.0.1>;tag=f1\r\nTo: <sip:alice@127.0.0.1>\r\n"
                  "Call-ID: ping-1\r\nCSeq: 7 OPTIONS\r\n"
                + rest;
        const QHostAddress source("127.0.0.1");
        const QByteArray answer = LinphoneOptionsAnswer::forDatagram(ping, source, 5070);
        if (vias.isEmpty()) {
            QCOMPARE(answer, QByteArray());
            return;
        }
        // Splitting on LF and chopping one byte strips each line's CR, given that every line ends
        // in CRLF; the empty piece after the final LF stays empty.
        QByteArrayList lines = answer.split('\n');
        for (QByteArray &line : lines)
            line.chop(1);
        QCOMPARE(lines.first(), QByteArray("SIP/2.0 200 OK"));
        QByteArrayList answeredVias;
        for (const QByteArray &line : lines) {
            // Only lines starting with "Via: " are collected, and the relayed row expects all
            // three there, so the answer writes the compact v under its long name.
            if (line.startsWith("Via: "))
                answeredVias.append(line.mid(5));
        }
        QCOMPARE(answeredVias, vias);
        QVERIFY(lines.contains("From: <sip:registrar@127.0.0.1>;tag=f1"));
        QVERIFY(lines.contains("Call-ID: ping-1"));
        QVERIFY(lines.contains("CSeq: 7 OPTIONS"));
        // The answer's Allow is the same list allowListsWhatIsTaken checks for the table.
        QVERIFY(lines.contains("Allow: " + LinphoneRequestRules::allowedMethods()));
        QVERIFY(answer.endsWith("\r\nContent-Length: 0\r\n\r\n"));
        // A tag of its own, the same for a copy.
        const qsizetype to = answer.indexOf("\r\nTo: <sip:alice@127.0.0.1>;tag=");
        // To must gain a tag of the door's own; answering the same ping a second time must give
        // identical bytes, tag included.
        QVERIFY(to > 0);
        QCOMPARE(LinphoneOptionsAnswer::forDatagram(ping, source, 5070), answer);
    }

    // Not a ping: a ping is an OPTIONS outside a dialog.
    void onlyAPingIsAnswered_data()
    {
        QTest::addColumn<QByteArray>("message");
        const QByteArray lines = " SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1;branch=z9hG4bK1\r\n"
                                 "From: <sip:r@127.0.0.1>;tag=f\r\n";
        // A tag on To puts this OPTIONS inside a dialog.
        QTest::newRow("inside a dialog") << "OPTIONS sip:a@127.0.0.1" + lines
                        + "To: <sip:a@127.0.0.1>;tag=t\r\nCall-ID: c\r\nCSeq: 1 OPTIONS\r\n\r\n";
        QTest::newRow("an INVITE") << "INVITE sip:a@127.0.0.1" + lines
                        + "To: <sip:a@127.0.0.1>\r\nCall-ID: c\r\nCSeq: 1 INVITE\r\n\r\n";
        // The request line says OPTIONS but CSeq says INVITE.
        QTest::newRow("a CSeq of another method") << "OPTIONS sip:a@127.0.0.1" + lines
                        + "To: <sip:a@127.0.0.1>\r\nCall-ID: c\r\nCSeq: 1 INVITE\r\n\r\n";
        QTest::newRow("a response")
                << QByteArray("SIP/2.0 200 OK\r\nVia: SIP/2.0/UDP 127.0.0.1;branch=z9hG4bK1\r\n"
                              "From: <sip:r@127.0.0.1>;tag=f\r\nTo: <sip:a@127.0.0.1>\r\n"
                              "Call-ID: c\r\nCSeq: 1 OPTIONS\r\n\r\n");
        // Only a UDP Via is answered.
        QTest::newRow("a Via of TCP")
                << QByteArray("OPTIONS sip:a@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/TCP "
                              "127.0.0.1;branch=z9hG4bK1\r\nFrom: <sip:r@127.0.0.1>;tag=f\r\n"
                              "To: <sip:a@127.0.0.1>\r\nCall-ID: c\r\nCSeq: 1 OPTIONS\r\n\r\n");
        // The branch does not start with z9hG4bK.
        QTest::newRow("a branch not of RFC 3261")
                << QByteArray("OPTIONS sip:a@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/UDP "
                              "127.0.0.1;branch=1\r\nFrom: <sip:r@127.0.0.1>;tag=f\r\n"
                              "To: <sip:a@127.0.0.1>\r\nCall-ID: c\r\nCSeq: 1 OPTIONS\r\n\r\n");
        // Raw non-ASCII bytes in From's display name are enough to leave the ping unanswered.
        QTest::newRow("raw UTF-8 in From")
                << QByteArray("OPTIONS sip:a@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/UDP "
                              "127.0.0.1;branch=z9hG4bK1\r\nFrom: \"\xe2\x80\xae\" "
                              "<sip:r@127.0.0.1>;tag=f\r\nTo: <sip:a@127.0.0.1>\r\n"
                              "Call-ID: c\r\nCSeq: 1 OPTIONS\r\n\r\n");
        QTest::newRow("a To without a host")
                << QByteArray("OPTIONS sip:a@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/UDP "
                              "127.0.0.1;branch=z9hG4bK1\r\nFrom: <sip:r@127.0.0.1>;tag=f\r\n"
                              "To: <sip::65536127.0.0.1>\r\nCall-ID: c\r\n"
                              "CSeq: 1 OPTIONS\r\n\r\n");
        // A From with the tel: scheme is not answered.
        QTest::newRow("a From of another scheme")
                << QByteArray("OPTIONS sip:a@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/UDP "
                              "127.0.0.1;branch=z9hG4bK1\r\nFrom: <tel:+81312345678>;tag=f\r\n"
                              "To: <sip:a@127.0.0.1>\r\nCall-ID: c\r\nCSeq: 1 OPTIONS\r\n\r\n");
        // A single 0x01 byte in an X header leaves the message to the stack.
        QTest::newRow("a control character") << "OPTIONS sip:a@127.0.0.1" + lines
                        + "To: <sip:a@127.0.0.1>\r\nX: a\x01z\r\nCall-ID: c\r\n"
                          "CSeq: 1 OPTIONS\r\n\r\n";
    }

    void onlyAPingIsAnswered()
    {
        QFETCH(QByteArray, message);
        // Port 5060 this time, unlike 5070 above; every row must come back as empty bytes.
        QCOMPARE(LinphoneOptionsAnswer::forDatagram(message, QHostAddress("127.0.0.1"), 5060),
                 QByteArray());
    }
};

TAMSEL_TEST(FrontDoorBoundsTest)
#include "front_door_bounds_test.moc"

/*
 * Builds minimal SIP requests from raw message bytes. forAnswer reads a message through
 * LinphoneHeaderSection and keeps only its Via, From, To, Call-ID and CSeq headers. Each is copied
 * verbatim or reduced by readableLine, then joined under a request line for sip:refused.invalid
 * with fixed Max-Forwards, Contact and Content-Length. It returns empty for a keep-alive, a
 * message without a method, a message lacking any of those headers, or a result LinphoneFrontDoor
 * does not keep. swallowed returns a fixed OPTIONS request sized by its argument.
 */
#include "sip/engine/linphone_stand_in.h"

#include "sip/engine/linphone_front_door.h"
#include "sip/engine/linphone_header_section.h"
#include "sip/engine/linphone_header_values.h"

#include <algorithm>

using namespace LinphoneHeaderValues;

namespace {
using Section = LinphoneHeaderSection;

// The lines of a stand-in for this header that the parser reads: each Via value that reads as
// one, a From or To of its tag alone, the CSeq's number (else 1) with `method`, the Call-ID's
// word characters.
QByteArray readableLine(const Section::Header &header, QByteArrayView method)
{
    // Each Via value that reads as one gets its own line and the rest are dropped, so a Via header
    // with none yields nothing.
    if (Section::isNamed(header.name, "via", "v")) {
        QByteArray lines;
        for (const QByteArrayView value : values(header.value)) {
            if (isVia(value))
                lines += "Via: " + trimmed(value).toByteArray() + "\r\n";
        }
        return lines;
    }
    if (Section::isNamed(header.name, "from", "f") || Section::isNamed(header.name, "to", "t")) {
        // Only the tag survives, and only if it is a token; a malformed tag leaves a From or To
        // with no tag at all.
        const QByteArrayView tag = parameter(header.value, "tag");
        return (Section::isNamed(header.name, "from", "f") ? "From" : "To")
                + QByteArray(": <sip:refused.invalid>")
                + (isToken(tag) ? ";tag=" + tag.toByteArray() : QByteArray()) + "\r\n";
    }
    if (Section::isNamed(header.name, "cseq", {})) {
        // A negative number is replaced by 1, and the method comes from the request line, not from
        // the header.
        const qint64 sequence = cseqNumber(header.value);
        return "CSeq: " + QByteArray::number(sequence < 0 ? 1 : sequence) + ' '
                + method.toByteArray() + "\r\n";
    }
    // Only Call-ID reaches here, since forAnswer passes just the five wanted names; "a b@c"
    // becomes "ab@c", and nothing usable becomes "refused".
    QByteArray word;
    for (const char c : header.value) {
        if (isTokenCharacter(c) || c == '@')
            word += c;
    }
    return "Call-ID: " + (word.isEmpty() ? QByteArray("refused") : word) + "\r\n";
}
} // namespace

QByteArray LinphoneStandIn::forAnswer(QByteArrayView message, Lines lines, qsizetype bodySize)
{
    const Section section(message);
    const QByteArrayView method = section.method();
    if (section.isKeepAlive() || method.isEmpty())
        return {};
    // The headers an answer copies.
    struct Wanted
    {
        QByteArrayView names[2];
        bool many;
        QByteArray lines;
    };
    // CSeq has no short form, so both of its names are the same.
    Wanted wanted[] = {{{"via", "v"}, true, {}},
                       {{"from", "f"}, false, {}},
                       {{"to", "t"}, false, {}},
                       {{"call-id", "i"}, false, {}},
                       {{"cseq", "cseq"}, false, {}}};
    for (const Section::Header &header : section.headers()) {
        for (Wanted &line : wanted) {
            if (!Section::isNamed(header.name, line.names[0], line.names[1]))
                continue;
            // Via lines accumulate across headers; for the others the first matching header wins.
            if (line.many || line.lines.isEmpty())
                line.lines += lines == Lines::readable
                        ? readableLine(header, method)
                        : header.name.toByteArray() + ": " + header.value.toByteArray() + "\r\n";
            break;
        }
    }
    QByteArray request = method.toByteArray() + " sip:refused.invalid SIP/2.0\r\n";
    // A missing header makes the whole request unusable.
    for (const Wanted &header : wanted) {
        if (header.lines.isEmpty())
            return {};
        request += header.lines;
    }
    // What the stack requires of every request it takes (a Contact of an INVITE, a
    // Max-Forwards), which the answer does not read.
    const qint64 length = bodySize >= 0 ? bodySize : LinphoneFrontDoor::contentLength(message);
    request += "Max-Forwards: 70\r\nContact: <sip:refused.invalid>\r\nContent-Length: "
            + QByteArray::number(length) + "\r\n\r\n";
    if (LinphoneFrontDoor::judgeContent(request) != LinphoneFrontDoor::Verdict::keep)
        return {};
    return request;
}

QByteArray LinphoneStandIn::swallowed(qint64 bodySize)
{
    return "OPTIONS sip:dropped.invalid SIP/2.0\r\n"
           "Via: SIP/2.0/UDP dropped.invalid;branch=z9hG4bK-dropped\r\n"
           "From: <sip:dropped.invalid>;tag=dropped\r\nTo: <sip:dropped.invalid>\r\n"
           "Call-ID: dropped\r\nCSeq: 1 OPTIONS\r\nMax-Forwards: 70\r\nContent-Length: "
            + QByteArray::number(std::max<qint64>(bodySize, 0)) + "\r\n\r\n";
}

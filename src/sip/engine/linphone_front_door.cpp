#include "sip/engine/linphone_front_door.h"

#include "sip/engine/linphone_header_section.h"
#include "sip/engine/linphone_header_values.h"

#include <algorithm>
#include <cstdio>

using namespace LinphoneHeaderValues;

namespace {
using Verdict = LinphoneFrontDoor::Verdict;
using Section = LinphoneHeaderSection;

// The Request-URI of a request's first line.
QByteArrayView requestUri(QByteArrayView line)
{
    const qsizetype uriStart = line.indexOf(' ');
    if (uriStart < 0)
        return {};
    qsizetype uriEnd = line.indexOf(' ', uriStart + 1);
    if (uriEnd < 0)
        uriEnd = line.size();
    return line.sliced(uriStart + 1, uriEnd - uriStart - 1);
}

// Where a URI's host ends (the first ';' or '?' after it), or the size; its host begins after
// the first '@' (the parser may take any of several), or after the scheme when it has no user.
qsizetype parametersStart(QByteArrayView uri)
{
    qsizetype host = uri.indexOf('@');
    if (host < 0)
        host = uri.indexOf(':');
    for (qsizetype at = std::max<qsizetype>(host, 0); at < uri.size(); ++at) {
        if (uri[at] == ';' || uri[at] == '?')
            return at;
    }
    return uri.size();
}

Verdict judgeStartLine(const Section &section)
{
    const QByteArrayView line = section.firstLine();
    if (section.isRequest()) {
        const QByteArrayView uri = requestUri(line);
        if (uri.size() > LinphoneFrontDoor::longestRequestUri)
            return Verdict::requestUriTooLong;
        if (uri.size() - parametersStart(uri) > LinphoneFrontDoor::longestRequestUriParameters)
            return Verdict::requestUriParametersTooLong;
    }
    if (line.size() > LinphoneFrontDoor::longestStartLine)
        return Verdict::startLineTooLong;
    return Verdict::keep;
}

qint64 square(qint64 value)
{
    return value * value;
}

// One header's size and its longest parameter (what follows a ';', '?' or '&' outside quoted
// text, up to the next separator).
Verdict judgeHeaderSize(const Section::Header &header)
{
    if (header.name.size() + 2 + header.value.size() > LinphoneFrontDoor::longestHeader)
        return Verdict::headerTooLong;
    bool quoted = false;
    bool escaped = false;
    bool inParameter = false;
    qsizetype parameter = 0;
    for (const char c : header.value) {
        if (quoted) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                quoted = false;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ';' || c == '?' || c == '&') {
            inParameter = true;
            parameter = 0;
            continue;
        } else if (c == ',') {
            inParameter = false;
        }
        if (inParameter && ++parameter > LinphoneFrontDoor::longestParameter)
            return Verdict::parameterTooLong;
    }
    return Verdict::keep;
}

// What the parser cannot read in the headers: more than one Content-Length or one that is no
// number (or, on a datagram, more than its body), a request's CSeq, a Via.
Verdict judgeHeaders(const Section &section, qsizetype bodySize)
{
    const QByteArrayView method = section.method();
    int contentLengths = 0;
    int cseqs = 0;
    int vias = 0;
    qint64 contentLength = 0;
    for (const Section::Header &header : section.headers()) {
        if (Section::isNamed(header.name, "content-length", "l")) {
            contentLength = number(header.value, below2To31);
            if (++contentLengths > 1 || contentLength < 0)
                return Verdict::badContentLength;
        } else if (Section::isNamed(header.name, "cseq", {})) {
            if (++cseqs > 1 || !isCSeq(header.value, method))
                return Verdict::badCSeq;
        } else if (Section::isNamed(header.name, "via", "v")) {
            for (const QByteArrayView value : values(header.value)) {
                ++vias;
                if (!isVia(value))
                    return Verdict::badVia;
            }
        }
    }
    if (!method.isEmpty() && cseqs == 0)
        return Verdict::badCSeq;
    if (!method.isEmpty() && vias == 0)
        return Verdict::badVia;
    // A datagram ends its body (RFC 3261 §18.3): bytes after the counted body are cut off, a
    // body shorter than its count is an error.
    if (bodySize >= 0 && contentLength > bodySize)
        return Verdict::badContentLength;
    return Verdict::keep;
}

// The bounds, on the one scan of a message's header section.
Verdict judgeSection(const Section &section, qsizetype bodySize)
{
    if (section.isKeepAlive())
        return Verdict::keep;
    if (section.fault() == Section::Fault::loneCarriageReturn)
        return Verdict::malformed;
    if (section.fault() == Section::Fault::controlCharacter)
        return Verdict::controlCharacter;
    if (const Verdict verdict = judgeStartLine(section); verdict != Verdict::keep)
        return verdict;
    if (section.fault() == Section::Fault::headerWithoutName)
        return Verdict::headerWithoutName;
    // The stack's reading looks for a message's start before it parses: where it finds none at
    // the first line it skips ahead and reads another message than the door.
    if (!LinphoneFrontDoor::startsMessage(section.canonical().constData()))
        return Verdict::noMessageStart;
    for (const Section::Header &header : section.headers()) {
        if (const Verdict verdict = judgeHeaderSize(header); verdict != Verdict::keep)
            return verdict;
    }
    // The section as the stack is given it: a datagram's body that no Content-Length counts
    // gets one (see datagramForStack()).
    qsizetype given = section.canonical().size();
    if (bodySize > 0 && section.values("content-length", "l").isEmpty())
        given += qsizetype(sizeof "Content-Length: \r\n") - 1
                + QByteArray::number(qint64(bodySize)).size();
    if (given > LinphoneFrontDoor::longestHeaderSection)
        return Verdict::headerSectionTooLong;
    if (LinphoneFrontDoor::addressCost(section.canonical()) > LinphoneFrontDoor::addressBudget)
        return Verdict::addressesTooCostly;
    return judgeHeaders(section, bodySize);
}
} // namespace

bool LinphoneFrontDoor::startsMessage(const char *text)
{
    int status = 0;
    if (std::sscanf(text, "SIP/2.0 %d ", &status) == 1
        || std::sscanf(text, "HTTP/1.%*i %d ", &status) == 1)
        return true;
    char method[17] = {};
    char version[10] = {};
    return std::sscanf(text, "%16s %*s %9s\r\n", method, version) == 2
            && isToken(QByteArrayView(method))
            && (QByteArrayView(version) == "SIP/2.0"
                || QByteArrayView(version).startsWith("HTTP/1."));
}

LinphoneFrontDoor::Verdict LinphoneFrontDoor::judge(QByteArrayView head, qsizetype size,
                                                    const QHostAddress &source,
                                                    const QList<QHostAddress> &admitted)
{
    if (!isAdmitted(source, admitted))
        return Verdict::notAdmitted;
    if (size > largestDatagram || head.size() > largestDatagram)
        return Verdict::tooLarge;
    const Section section(head);
    // A datagram holds one whole message: a header section that does not end in it would be
    // read on into the next datagram.
    if (!section.isComplete())
        return Verdict::unreadable;
    return judgeSection(section, head.size() - section.size());
}

qsizetype LinphoneFrontDoor::bodySize(QByteArrayView datagram)
{
    const Section section(datagram);
    return section.isComplete() ? datagram.size() - section.size() : -1;
}

LinphoneFrontDoor::Verdict LinphoneFrontDoor::judgeContent(QByteArrayView message,
                                                           qsizetype bodySize)
{
    if (message.size() > largestDatagram)
        return Verdict::tooLarge;
    return judgeSection(Section(message), bodySize);
}

QByteArray LinphoneFrontDoor::datagramForStack(QByteArrayView datagram)
{
    const Section section(datagram);
    if (section.isKeepAlive() || !section.isComplete())
        return datagram.toByteArray();
    QByteArray message = section.canonical();
    QByteArrayView body = datagram.sliced(section.size());
    const QList<QByteArrayView> lengths = section.values("content-length", "l");
    if (lengths.isEmpty()) {
        // Over UDP the body runs to the end of the datagram (RFC 3261 §18.3, §20.14).
        if (!body.isEmpty())
            message.insert(message.size() - 2,
                           "Content-Length: " + QByteArray::number(body.size()) + "\r\n");
    } else if (const qint64 length = number(lengths.first(), below2To31);
               length >= 0 && length < body.size()) {
        body = body.first(length);
    }
    return message + body.toByteArray();
}

QByteArrayView LinphoneFrontDoor::headerSection(QByteArrayView message)
{
    return message.first(Section(message).size());
}

qint64 LinphoneFrontDoor::addressCost(QByteArrayView section)
{
    // What ends an address in a header: its parameters and headers stay in it (a user may
    // carry parameters before its '@').
    static constexpr QByteArrayView addressEnd = ">,\" \t\r\n<";
    // What ends a label of a host (its port's digits count as one).
    static constexpr QByteArrayView labelEnd = ".:[]";
    qint64 cost = 0;
    // In a Via: each value's words (protocol, version, transport, the host's labels, port),
    // each counted as a host's label, and its parameters' words at an eighth of their length.
    bool inVia = false;
    bool inViaParameters = false;
    qsizetype word = 0;
    const auto endWord = [&] {
        cost += inViaParameters ? square((word + 7) / 8) : square(word) / 2;
        word = 0;
    };
    const auto hostCost = [](QByteArrayView host) {
        qint64 labels = 0;
        for (qsizetype at = 0; at < host.size();) {
            const qsizetype end = findAny(host, at, labelEnd);
            labels += square(end - at) / 2;
            at = end + 1;
        }
        return labels;
    };
    for (qsizetype at = 0; at < section.size() && cost <= addressBudget;) {
        const char c = section[at];
        if (c == '\n') {
            endWord();
            const qsizetype next = at + 1;
            const bool continuation =
                    next < section.size() && (section[next] == ' ' || section[next] == '\t');
            if (!continuation) {
                inVia = holdsAt(section, next, "via") || holdsAt(section, next, "v");
                if (inVia) {
                    const qsizetype colon = findAny(section, next, ":\r\n");
                    const QByteArrayView name = section.sliced(next, colon - next).trimmed();
                    inVia = colon < section.size() && section[colon] == ':'
                            && (name.compare("via", Qt::CaseInsensitive) == 0
                                || name.compare("v", Qt::CaseInsensitive) == 0);
                    inViaParameters = false;
                    if (inVia) {
                        at = colon + 1;
                        continue;
                    }
                }
            }
            ++at;
            continue;
        }
        if (lower(c) == 's' && (holdsAt(section, at, "sip:") || holdsAt(section, at, "sips:"))) {
            endWord();
            const qsizetype start = section.indexOf(':', at) + 1;
            const qsizetype end = findAny(section, start, addressEnd);
            const QByteArrayView uri = section.sliced(start, end - start);
            // With no '@' the parser first reads the whole address, parameters and all, as a
            // user before it finds none, then its host; with several it tries a host after
            // each, so the costlier of the first and the last is counted.
            const auto costAt = [&](qsizetype userEnd) {
                const qsizetype user = userEnd < 0 ? uri.size() : userEnd;
                const qsizetype hostStart = userEnd + 1;
                const qsizetype hostEnd = findAny(uri, hostStart, ";?");
                return square((user + 3) / 4)
                        + hostCost(uri.sliced(hostStart, hostEnd - hostStart));
            };
            cost += std::max(costAt(uri.indexOf('@')), costAt(uri.lastIndexOf('@')));
            at = std::max(end, at + 1);
            continue;
        }
        if (inVia) {
            if (c == ',') {
                endWord();
                inViaParameters = false;
            } else if (c == ';') {
                endWord();
                inViaParameters = true;
            } else if (QByteArrayView(" \t\r/:=").contains(c)
                       || (!inViaParameters && labelEnd.contains(c))) {
                endWord();
            } else {
                ++word;
            }
        }
        ++at;
    }
    endWord();
    return cost;
}

QByteArray LinphoneFrontDoor::unfolded(QByteArrayView section)
{
    const Section read(section);
    return read.isKeepAlive() ? section.toByteArray() : read.canonical();
}

qint64 LinphoneFrontDoor::contentLength(QByteArrayView section)
{
    // The values are views into the scan's reading: it lives through the loop.
    const Section scan(section);
    for (const QByteArrayView value : scan.values("content-length", "l")) {
        if (const qint64 length = number(value, below2To31); length >= 0)
            return length;
    }
    return 0;
}

int LinphoneFrontDoor::answerStatus(Verdict verdict)
{
    switch (verdict) {
    case Verdict::keep:
    case Verdict::notAdmitted:
        return 0;
    case Verdict::requestUriTooLong:
    case Verdict::requestUriParametersTooLong:
        return 414;
    case Verdict::malformed:
    case Verdict::noMessageStart:
    case Verdict::startLineTooLong:
    case Verdict::controlCharacter:
    case Verdict::headerWithoutName:
    case Verdict::badContentLength:
    case Verdict::badCSeq:
    case Verdict::badVia:
    case Verdict::unreadable:
        return 400;
    case Verdict::tooLarge:
    case Verdict::headerSectionTooLong:
    case Verdict::headerTooLong:
    case Verdict::parameterTooLong:
    case Verdict::addressesTooCostly:
        return 513;
    }
    return 0;
}

bool LinphoneFrontDoor::isAdmitted(const QHostAddress &source, const QList<QHostAddress> &admitted)
{
    if (source.isNull())
        return false;
    for (const QHostAddress &address : admitted) {
        if (address.isEqual(source, QHostAddress::ConvertV4MappedToIPv4))
            return true;
    }
    return false;
}

QString LinphoneFrontDoor::reason(Verdict verdict)
{
    switch (verdict) {
    case Verdict::keep:
        return QString();
    case Verdict::notAdmitted:
        return QStringLiteral("not sent by the server");
    case Verdict::tooLarge:
        return QStringLiteral("larger than %1 bytes").arg(largestDatagram);
    case Verdict::malformed:
        return QStringLiteral("a carriage return that ends no line");
    case Verdict::noMessageStart:
        return QStringLiteral("a first line that starts no message");
    case Verdict::startLineTooLong:
        return QStringLiteral("a first line over %1 characters").arg(longestStartLine);
    case Verdict::requestUriTooLong:
        return QStringLiteral("a Request-URI over %1 characters").arg(longestRequestUri);
    case Verdict::requestUriParametersTooLong:
        return QStringLiteral("Request-URI parameters over %1 characters")
                .arg(longestRequestUriParameters);
    case Verdict::headerSectionTooLong:
        return QStringLiteral("headers over %1 bytes").arg(longestHeaderSection);
    case Verdict::headerTooLong:
        return QStringLiteral("a header over %1 characters").arg(longestHeader);
    case Verdict::parameterTooLong:
        return QStringLiteral("a parameter over %1 characters").arg(longestParameter);
    case Verdict::addressesTooCostly:
        return QStringLiteral("addresses over the parser's budget of %1").arg(addressBudget);
    case Verdict::controlCharacter:
        return QStringLiteral("a control character in its headers");
    case Verdict::headerWithoutName:
        return QStringLiteral("a header line without a name and a colon");
    case Verdict::badContentLength:
        return QStringLiteral("a Content-Length that does not give its body's size");
    case Verdict::badCSeq:
        return QStringLiteral("no CSeq of a number and its method");
    case Verdict::badVia:
        return QStringLiteral("no Via of a protocol, a host and a port");
    case Verdict::unreadable:
        return QStringLiteral("what the SIP parser cannot read");
    }
    return QString();
}

#include "sip/engine/linphone_front_door.h"

#include <algorithm>

namespace {
using Verdict = LinphoneFrontDoor::Verdict;

bool isLineBreak(char c)
{
    return c == '\r' || c == '\n';
}

// The end of the line that starts at `from` (the index of its '\n', or the size).
qsizetype lineEnd(QByteArrayView text, qsizetype from)
{
    const qsizetype found = text.indexOf('\n', from);
    return found < 0 ? text.size() : found;
}

// A line without its '\r'.
QByteArrayView lineAt(QByteArrayView text, qsizetype from, qsizetype end)
{
    QByteArrayView line = text.sliced(from, end - from);
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

bool isRequestLine(QByteArrayView line)
{
    return !line.startsWith("SIP/");
}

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

Verdict judgeStartLine(QByteArrayView line)
{
    if (isRequestLine(line)) {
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

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// True when `text` holds `word` (lower case) at `at`, in any case.
bool holdsAt(QByteArrayView text, qsizetype at, QByteArrayView word)
{
    if (at + word.size() > text.size())
        return false;
    for (qsizetype i = 0; i < word.size(); ++i) {
        if (lower(text[at + i]) != word[i])
            return false;
    }
    return true;
}

// The index of the first of `stops` in `text` from `from`, or the size.
qsizetype findAny(QByteArrayView text, qsizetype from, QByteArrayView stops)
{
    for (qsizetype at = from; at < text.size(); ++at) {
        if (stops.contains(text[at]))
            return at;
    }
    return text.size();
}

qint64 square(qint64 value)
{
    return value * value;
}

bool isTokenCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || QByteArrayView("-.!%*_+`'~").contains(c);
}

bool isToken(QByteArrayView text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), isTokenCharacter);
}

bool isWhitespace(char c)
{
    return c == ' ' || c == '\t';
}

QByteArrayView trimmed(QByteArrayView text)
{
    while (!text.isEmpty() && isWhitespace(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && isWhitespace(text.back()))
        text.chop(1);
    return text;
}

// A decimal number of at most ten digits below `limit`, or -1.
qint64 number(QByteArrayView text, qint64 limit)
{
    if (text.isEmpty() || text.size() > 10)
        return -1;
    qint64 value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value < limit ? value : -1;
}

constexpr qint64 below2To31 = qint64(1) << 31;
constexpr qint64 highestPort = 65535;

// The control characters the parser drops from a value or stops at: all but the tab and the
// line breaks (which are judged as line breaks).
bool isControl(char c)
{
    return (uchar(c) < 0x20 && c != '\t' && c != '\r' && c != '\n') || uchar(c) == 0x7f;
}

// Splits a header's value at the commas outside quoted text.
QList<QByteArrayView> values(QByteArrayView value)
{
    QList<QByteArrayView> parts;
    bool quoted = false;
    qsizetype start = 0;
    for (qsizetype at = 0; at < value.size(); ++at) {
        if (value[at] == '"' && (at == 0 || value[at - 1] != '\\'))
            quoted = !quoted;
        else if (value[at] == ',' && !quoted) {
            parts.append(value.sliced(start, at - start));
            start = at + 1;
        }
    }
    parts.append(value.sliced(start));
    return parts;
}

// Reads a Via value the way its grammar says: protocol "/" version "/" transport, a host (a
// name, an IPv4 address or an IPv6 reference), an optional port up to 65535, then parameters
// of a token and an optional value (an rport's a port).
class ViaReading
{
public:
    explicit ViaReading(QByteArrayView value) : _text(trimmed(value)) { }

    bool valid()
    {
        for (int part = 0; part < 3; ++part) {
            _whitespace();
            if (part > 0 && !_skip('/'))
                return false;
            _whitespace();
            if (!_token())
                return false;
        }
        if (!_whitespace())
            return false;
        if (!_host())
            return false;
        _whitespace();
        if (_skip(':') && _port() < 0)
            return false;
        while (_at < _text.size()) {
            _whitespace();
            if (!_skip(';'))
                return false;
            _whitespace();
            const qsizetype nameStart = _at;
            if (!_token())
                return false;
            const QByteArrayView name = _text.sliced(nameStart, _at - nameStart);
            _whitespace();
            if (!_skip('='))
                continue;
            _whitespace();
            if (name.compare("rport", Qt::CaseInsensitive) == 0) {
                if (_port() < 0)
                    return false;
            } else if (!_parameterValue()) {
                return false;
            }
        }
        return true;
    }

private:
    bool _skip(char c)
    {
        if (_at < _text.size() && _text[_at] == c) {
            ++_at;
            return true;
        }
        return false;
    }

    bool _whitespace()
    {
        const qsizetype start = _at;
        while (_at < _text.size() && isWhitespace(_text[_at]))
            ++_at;
        return _at > start;
    }

    bool _while(bool (*accepts)(char))
    {
        const qsizetype start = _at;
        while (_at < _text.size() && accepts(_text[_at]))
            ++_at;
        return _at > start;
    }

    bool _token() { return _while(isTokenCharacter); }

    bool _host()
    {
        if (_skip('[')) {
            if (!_while([](char c) {
                    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')
                            || (c >= 'A' && c <= 'F') || c == ':' || c == '.';
                }))
                return false;
            return _skip(']');
        }
        return _while([](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                    || c == '-' || c == '.' || c == '_';
        });
    }

    qint64 _port()
    {
        const qsizetype start = _at;
        _while([](char c) { return c >= '0' && c <= '9'; });
        return number(_text.sliced(start, _at - start), highestPort + 1);
    }

    bool _parameterValue()
    {
        if (_skip('"')) {
            for (; _at < _text.size(); ++_at) {
                if (_text[_at] == '\\')
                    ++_at;
                else if (_text[_at] == '"')
                    return ++_at, true;
            }
            return false;
        }
        if (_skip('[')) {
            while (_at < _text.size() && _text[_at] != ']')
                ++_at;
            return _skip(']');
        }
        return _while([](char c) { return isTokenCharacter(c) || c == ':'; });
    }

    QByteArrayView _text;
    qsizetype _at = 0;
};

bool isViaValue(QByteArrayView value)
{
    return ViaReading(value).valid();
}

// A CSeq's value: a number below 2^31, then a method (the request's own, for a request).
bool isCSeq(QByteArrayView value, QByteArrayView method)
{
    value = trimmed(value);
    qsizetype digits = 0;
    while (digits < value.size() && value[digits] >= '0' && value[digits] <= '9')
        ++digits;
    if (number(value.first(digits), below2To31) < 0)
        return false;
    const QByteArrayView rest = value.sliced(digits);
    if (rest.isEmpty() || !isWhitespace(rest.front()))
        return false;
    const QByteArrayView word = trimmed(rest);
    return isToken(word) && (method.isEmpty() || word == method);
}

bool isNamed(QByteArrayView name, QByteArrayView full, QByteArrayView compact)
{
    return name.compare(full, Qt::CaseInsensitive) == 0
            || (!compact.isEmpty() && name.compare(compact, Qt::CaseInsensitive) == 0);
}

// One header of a header section: its name and its value, continuation lines joined by a
// space.
struct Header
{
    QByteArrayView name;
    QByteArray value;
};

// The headers of a header section after its first line, or the verdict on a line that starts
// with neither a name and a colon nor whitespace after a header.
Verdict readHeaders(QByteArrayView section, qsizetype from, QList<Header> &headers)
{
    for (qsizetype at = from, end = 0; at < section.size(); at = end + 1) {
        end = lineEnd(section, at);
        const QByteArrayView line = lineAt(section, at, end);
        if (line.isEmpty())
            continue;
        if (isWhitespace(line.front())) {
            if (headers.isEmpty())
                return Verdict::headerWithoutName;
            headers.last().value += ' ' + trimmed(line).toByteArray();
            continue;
        }
        const qsizetype colon = line.indexOf(':');
        if (colon < 0)
            return Verdict::headerWithoutName;
        const QByteArrayView name = trimmed(line.first(colon));
        if (!isToken(name) || isWhitespace(line.front()))
            return Verdict::headerWithoutName;
        headers.append({name, trimmed(line.sliced(colon + 1)).toByteArray()});
    }
    return Verdict::keep;
}

// What the parser cannot read in these headers: more than one Content-Length or one that is
// no number (or, on a datagram, not the body's size), a request's CSeq, a Via.
Verdict judgeHeaders(const QList<Header> &headers, QByteArrayView method, qsizetype bodySize)
{
    int contentLengths = 0;
    int cseqs = 0;
    int vias = 0;
    qint64 contentLength = 0;
    for (const Header &header : headers) {
        if (isNamed(header.name, "content-length", "l")) {
            contentLength = number(header.value, below2To31);
            if (++contentLengths > 1 || contentLength < 0)
                return Verdict::badContentLength;
        } else if (isNamed(header.name, "cseq", {})) {
            if (++cseqs > 1 || !isCSeq(header.value, method))
                return Verdict::badCSeq;
        } else if (isNamed(header.name, "via", "v")) {
            for (const QByteArrayView value : values(header.value)) {
                ++vias;
                if (!isViaValue(value))
                    return Verdict::badVia;
            }
        }
    }
    if (!method.isEmpty() && cseqs == 0)
        return Verdict::badCSeq;
    if (!method.isEmpty() && vias == 0)
        return Verdict::badVia;
    if (bodySize >= 0 && contentLength != bodySize)
        return Verdict::badContentLength;
    return Verdict::keep;
}

// A request's method (a word in capitals at the start of its first line, of at most 32), or
// empty.
QByteArrayView methodOf(QByteArrayView firstLine)
{
    const qsizetype end = firstLine.indexOf(' ');
    if (end <= 0 || end > 32)
        return {};
    for (const char c : firstLine.first(end)) {
        if (c < 'A' || c > 'Z')
            return {};
    }
    return firstLine.first(end);
}

// Reads one header across its lines: the longest parameter it holds.
class HeaderScan
{
public:
    // A header's first line: starts afresh.
    void begin()
    {
        _length = 0;
        _quoted = false;
        _escaped = false;
        _inParameter = false;
        _parameter = 0;
        _longestParameter = 0;
    }

    // One line of the header (its first or a continuation).
    void add(QByteArrayView line)
    {
        _length += line.size();
        for (const char c : line) {
            if (_quoted) {
                if (_escaped)
                    _escaped = false;
                else if (c == '\\')
                    _escaped = true;
                else if (c == '"')
                    _quoted = false;
            } else if (c == '"') {
                _quoted = true;
            } else if (c == ';' || c == '?' || c == '&') {
                _inParameter = true;
                _parameter = 0;
                continue;
            } else if (c == ',') {
                _inParameter = false;
            }
            if (_inParameter)
                _longestParameter = std::max(_longestParameter, ++_parameter);
        }
    }

    Verdict verdict() const
    {
        if (_length > LinphoneFrontDoor::longestHeader)
            return Verdict::headerTooLong;
        if (_longestParameter > LinphoneFrontDoor::longestParameter)
            return Verdict::parameterTooLong;
        return Verdict::keep;
    }

private:
    qsizetype _length = 0;
    bool _quoted = false;
    bool _escaped = false;
    bool _inParameter = false;
    qsizetype _parameter = 0;
    qsizetype _longestParameter = 0;
};
} // namespace

LinphoneFrontDoor::Verdict LinphoneFrontDoor::judge(QByteArrayView head, qsizetype size,
                                                    const QHostAddress &source,
                                                    const QList<QHostAddress> &admitted)
{
    if (!isAdmitted(source, admitted))
        return Verdict::notAdmitted;
    if (size > largestDatagram || head.size() > largestDatagram)
        return Verdict::tooLarge;
    const qsizetype body = bodySize(head);
    // A datagram holds one whole message: a header section that does not end in it would be
    // read on into the next datagram. Line breaks alone are a keep-alive.
    if (body < 0 && std::any_of(head.begin(), head.end(), [](char c) { return !isLineBreak(c); }))
        return Verdict::unreadable;
    return judgeContent(head, body);
}

qsizetype LinphoneFrontDoor::bodySize(QByteArrayView datagram)
{
    const QByteArrayView section = headerSection(datagram);
    return section.endsWith("\r\n\r\n") ? datagram.size() - section.size() : -1;
}

LinphoneFrontDoor::Verdict LinphoneFrontDoor::judgeContent(QByteArrayView message,
                                                           qsizetype bodySize)
{
    if (message.size() > largestDatagram)
        return Verdict::tooLarge;
    const QByteArrayView section = headerSection(message);
    // Line breaks alone are a keep-alive.
    qsizetype at = 0;
    while (at < section.size() && isLineBreak(section[at]))
        ++at;
    if (at == section.size())
        return Verdict::keep;
    for (qsizetype c = at; c < section.size(); ++c) {
        if ((section[c] == '\n' && section[c - 1] != '\r')
            || (section[c] == '\r' && (c + 1 == section.size() || section[c + 1] != '\n')))
            return Verdict::malformed;
    }
    if (std::any_of(section.begin(), section.end(), isControl))
        return Verdict::controlCharacter;
    qsizetype end = lineEnd(section, at);
    const QByteArrayView firstLine = lineAt(section, at, end);
    if (const Verdict verdict = judgeStartLine(firstLine); verdict != Verdict::keep)
        return verdict;
    QList<Header> headers;
    if (const Verdict verdict = readHeaders(section, end + 1, headers); verdict != Verdict::keep)
        return verdict;
    HeaderScan header;
    bool inHeader = false;
    for (at = end + 1; at < section.size(); at = end + 1) {
        end = lineEnd(section, at);
        const QByteArrayView line = lineAt(section, at, end);
        // The stack reads on to the first "\r\n\r\n": an empty line before it is no end.
        if (line.isEmpty()) {
            inHeader = false;
            continue;
        }
        const bool continuation = inHeader && (line.front() == ' ' || line.front() == '\t');
        if (!continuation) {
            header.begin();
            inHeader = true;
        }
        header.add(line);
        if (header.verdict() != Verdict::keep)
            return header.verdict();
    }
    if (section.size() > longestHeaderSection)
        return Verdict::headerSectionTooLong;
    if (addressCost(section) > addressBudget)
        return Verdict::addressesTooCostly;
    return judgeHeaders(headers, isRequestLine(firstLine) ? methodOf(firstLine) : QByteArrayView(),
                        bodySize);
}

QByteArrayView LinphoneFrontDoor::headerSection(QByteArrayView message)
{
    qsizetype at = 0;
    while (at < message.size() && isLineBreak(message[at]))
        ++at;
    const qsizetype end = message.indexOf("\r\n\r\n", at);
    return end < 0 ? message : message.first(end + 4);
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
    QByteArray text = section.toByteArray();
    for (qsizetype at = 0; at < text.size(); ++at) {
        if (text[at] == '\t')
            text[at] = ' ';
        else if (text[at] == '\r' && at + 2 < text.size() && text[at + 1] == '\n'
                 && isWhitespace(text[at + 2]))
            text[at] = text[at + 1] = ' ';
    }
    return text;
}

qint64 LinphoneFrontDoor::contentLength(QByteArrayView section)
{
    for (qsizetype at = 0, end = 0; at < section.size(); at = end + 1) {
        end = lineEnd(section, at);
        const QByteArrayView line = lineAt(section, at, end);
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0 || !isNamed(trimmed(line.first(colon)), "content-length", "l"))
            continue;
        if (const qint64 length = number(trimmed(line.sliced(colon + 1)), below2To31); length >= 0)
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

namespace {
// A parameter's value in a header's value (up to the next separator), or empty.
QByteArrayView parameter(QByteArrayView value, QByteArrayView name)
{
    for (qsizetype at = value.indexOf(';'); at >= 0; at = value.indexOf(';', at + 1)) {
        const QByteArrayView rest = trimmed(value.sliced(at + 1));
        if (!holdsAt(rest, 0, name))
            continue;
        const QByteArrayView after = trimmed(rest.sliced(name.size()));
        if (!after.startsWith('='))
            continue;
        const QByteArrayView text = trimmed(after.sliced(1));
        return text.first(findAny(text, 0, ";, \t>"));
    }
    return {};
}

// The lines of a stand-in for these headers that the parser reads: each Via value that reads
// as one, From and To of their tags alone, the CSeq's number (else 1) with `method`, the
// Call-ID's word characters.
QByteArray readableLine(const Header &header, QByteArrayView method)
{
    if (isNamed(header.name, "via", "v")) {
        QByteArray lines;
        for (const QByteArrayView value : values(header.value)) {
            if (isViaValue(value))
                lines += "Via: " + trimmed(value).toByteArray() + "\r\n";
        }
        return lines;
    }
    if (isNamed(header.name, "from", "f") || isNamed(header.name, "to", "t")) {
        const QByteArrayView tag = parameter(header.value, "tag");
        return (isNamed(header.name, "from", "f") ? "From" : "To")
                + QByteArray(": <sip:refused.invalid>")
                + (isToken(tag) ? ";tag=" + tag.toByteArray() : QByteArray()) + "\r\n";
    }
    if (isNamed(header.name, "cseq", {})) {
        const QByteArrayView value = trimmed(header.value);
        const qint64 sequence = number(value.first(findAny(value, 0, " \t")), below2To31);
        return "CSeq: " + QByteArray::number(sequence < 0 ? 1 : sequence) + ' '
                + method.toByteArray() + "\r\n";
    }
    QByteArray word;
    for (const char c : header.value) {
        if (isTokenCharacter(c) || c == '@')
            word += c;
    }
    return "Call-ID: " + (word.isEmpty() ? QByteArray("refused") : word) + "\r\n";
}
} // namespace

QByteArray LinphoneFrontDoor::standIn(QByteArrayView message, Lines lines, qsizetype bodySize)
{
    const QByteArrayView section = headerSection(message);
    qsizetype at = 0;
    while (at < section.size() && isLineBreak(section[at]))
        ++at;
    qsizetype end = lineEnd(section, at);
    const QByteArrayView first = lineAt(section, at, end);
    const QByteArrayView method = methodOf(first);
    if (method.isEmpty())
        return {};
    // The headers an answer copies, each taken whole with its continuation lines.
    struct Wanted
    {
        QByteArrayView names[2];
        bool many;
        QByteArray lines;
    };
    Wanted wanted[] = {{{"via", "v"}, true, {}},
                       {{"from", "f"}, false, {}},
                       {{"to", "t"}, false, {}},
                       {{"call-id", "i"}, false, {}},
                       {{"cseq", "cseq"}, false, {}}};
    if (lines == Lines::readable) {
        QList<Header> headers;
        if (readHeaders(section, end + 1, headers) != Verdict::keep)
            return {};
        for (const Header &header : std::as_const(headers)) {
            for (Wanted &line : wanted) {
                if (!isNamed(header.name, line.names[0], line.names[1]))
                    continue;
                if (line.many || line.lines.isEmpty())
                    line.lines += readableLine(header, method);
                break;
            }
        }
    } else {
        Wanted *current = nullptr;
        for (at = end + 1; at < section.size(); at = end + 1) {
            end = lineEnd(section, at);
            const QByteArrayView line = lineAt(section, at, end);
            if (line.isEmpty()) {
                current = nullptr;
                continue;
            }
            if (isWhitespace(line.front())) {
                if (current) {
                    current->lines += line;
                    current->lines += "\r\n";
                }
                continue;
            }
            current = nullptr;
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArrayView name = trimmed(line.first(colon));
            for (Wanted &header : wanted) {
                if (!isNamed(name, header.names[0], header.names[1]))
                    continue;
                if (header.many || header.lines.isEmpty()) {
                    header.lines += line;
                    header.lines += "\r\n";
                    current = &header;
                }
                break;
            }
        }
    }
    QByteArray request = method.toByteArray() + " sip:refused.invalid SIP/2.0\r\n";
    for (const Wanted &header : wanted) {
        if (header.lines.isEmpty())
            return {};
        request += header.lines;
    }
    // What the stack requires of every request it takes (a Contact of an INVITE, a
    // Max-Forwards), which the answer does not read.
    const qint64 length = bodySize >= 0 ? bodySize : contentLength(section);
    request += "Max-Forwards: 70\r\nContact: <sip:refused.invalid>\r\nContent-Length: "
            + QByteArray::number(length) + "\r\n\r\n";
    if (judgeContent(request) != Verdict::keep)
        return {};
    return request;
}

QByteArray LinphoneFrontDoor::silentStandIn(qint64 bodySize)
{
    return "OPTIONS sip:dropped.invalid SIP/2.0\r\n"
           "Via: SIP/2.0/UDP dropped.invalid;branch=z9hG4bK-dropped\r\n"
           "From: <sip:dropped.invalid>;tag=dropped\r\nTo: <sip:dropped.invalid>\r\n"
           "Call-ID: dropped\r\nCSeq: 1 OPTIONS\r\nMax-Forwards: 70\r\nContent-Length: "
            + QByteArray::number(std::max<qint64>(bodySize, 0)) + "\r\n\r\n";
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
        return QStringLiteral("a line break other than CRLF");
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

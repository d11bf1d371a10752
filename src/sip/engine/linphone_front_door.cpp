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
    return judgeContent(head);
}

LinphoneFrontDoor::Verdict LinphoneFrontDoor::judgeContent(QByteArrayView message)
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
    qsizetype end = lineEnd(section, at);
    if (const Verdict verdict = judgeStartLine(lineAt(section, at, end)); verdict != Verdict::keep)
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
    return Verdict::keep;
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
    qint64 cost = 0;
    // In a Via: each value's words (protocol, version, transport, host, port), each counted
    // as a host, and its parameters' words at an eighth of their length.
    bool inVia = false;
    bool inViaParameters = false;
    qsizetype word = 0;
    const auto endWord = [&] {
        cost += square(inViaParameters ? (word + 7) / 8 : word);
        word = 0;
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
            // user before it finds none; with several it tries a host after each, so the
            // costlier of the first and the last is counted.
            const auto costAt = [&](qsizetype userEnd) {
                const qsizetype user = userEnd < 0 ? uri.size() : userEnd;
                const qsizetype hostStart = userEnd + 1;
                const qsizetype hostEnd = findAny(uri, hostStart, ";?");
                return square((user + 3) / 4 + hostEnd - hostStart);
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
            } else if (QByteArrayView(" \t\r/:=").contains(c)) {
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

QByteArray LinphoneFrontDoor::standIn(QByteArrayView message)
{
    const QByteArrayView section = headerSection(message);
    qsizetype at = 0;
    while (at < section.size() && isLineBreak(section[at]))
        ++at;
    qsizetype end = lineEnd(section, at);
    const QByteArrayView first = lineAt(section, at, end);
    // A request's method: a word in capitals.
    const qsizetype methodEnd = first.indexOf(' ');
    if (methodEnd <= 0 || methodEnd > 32)
        return {};
    for (const char c : first.first(methodEnd)) {
        if (c < 'A' || c > 'Z')
            return {};
    }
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
    qint64 contentLength = 0;
    Wanted *current = nullptr;
    for (at = end + 1; at < section.size(); at = end + 1) {
        end = lineEnd(section, at);
        const QByteArrayView line = lineAt(section, at, end);
        if (line.isEmpty()) {
            current = nullptr;
            continue;
        }
        if (line.front() == ' ' || line.front() == '\t') {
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
        const QByteArray name = line.first(colon).trimmed().toByteArray().toLower();
        if (name == "content-length" || name == "l") {
            bool number = false;
            const qint64 length = line.sliced(colon + 1).trimmed().toLongLong(&number);
            contentLength = number && length >= 0 && length <= largestDatagram ? length : 0;
            continue;
        }
        for (Wanted &header : wanted) {
            if (name != header.names[0] && name != header.names[1])
                continue;
            if (header.many || header.lines.isEmpty()) {
                header.lines += line;
                header.lines += "\r\n";
                current = &header;
            }
            break;
        }
    }
    QByteArray request = first.first(methodEnd).toByteArray() + " sip:refused.invalid SIP/2.0\r\n";
    for (const Wanted &header : wanted) {
        if (header.lines.isEmpty())
            return {};
        request += header.lines;
    }
    // What the stack requires of every request it takes (a Contact of an INVITE, a
    // Max-Forwards), which the answer does not read.
    request += "Max-Forwards: 70\r\nContact: <sip:refused.invalid>\r\nContent-Length: "
            + QByteArray::number(contentLength) + "\r\n\r\n";
    if (judgeContent(request) != Verdict::keep)
        return {};
    return request;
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
    }
    return QString();
}

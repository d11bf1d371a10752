#include "sip/engine/linphone_front_door.h"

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

Verdict judgeStartLine(QByteArrayView line)
{
    // A request: method, Request-URI, version.
    if (!line.startsWith("SIP/")) {
        const qsizetype uriStart = line.indexOf(' ');
        if (uriStart >= 0) {
            qsizetype uriEnd = line.indexOf(' ', uriStart + 1);
            if (uriEnd < 0)
                uriEnd = line.size();
            if (uriEnd - uriStart - 1 > LinphoneFrontDoor::longestRequestUri)
                return Verdict::requestUriTooLong;
        }
    }
    if (line.size() > LinphoneFrontDoor::longestStartLine)
        return Verdict::startLineTooLong;
    return Verdict::keep;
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

LinphoneFrontDoor::Verdict LinphoneFrontDoor::judgeContent(QByteArrayView datagram)
{
    if (datagram.size() > largestDatagram)
        return Verdict::tooLarge;
    // Line breaks alone are a keep-alive.
    qsizetype at = 0;
    while (at < datagram.size() && isLineBreak(datagram[at]))
        ++at;
    if (at == datagram.size())
        return Verdict::keep;
    qsizetype end = lineEnd(datagram, at);
    if (const Verdict verdict = judgeStartLine(lineAt(datagram, at, end)); verdict != Verdict::keep)
        return verdict;
    HeaderScan header;
    bool inHeader = false;
    for (at = end + 1; at < datagram.size(); at = end + 1) {
        end = lineEnd(datagram, at);
        const QByteArrayView line = lineAt(datagram, at, end);
        // The blank line: the body follows, which the stack does not read as SIP.
        if (line.isEmpty())
            break;
        const bool continuation = inHeader && (line.front() == ' ' || line.front() == '\t');
        if (!continuation) {
            header.begin();
            inHeader = true;
        }
        header.add(line);
        if (header.verdict() != Verdict::keep)
            return header.verdict();
    }
    return Verdict::keep;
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
    case Verdict::startLineTooLong:
        return QStringLiteral("a first line over %1 characters").arg(longestStartLine);
    case Verdict::requestUriTooLong:
        return QStringLiteral("a Request-URI over %1 characters").arg(longestRequestUri);
    case Verdict::headerTooLong:
        return QStringLiteral("a header over %1 characters").arg(longestHeader);
    case Verdict::parameterTooLong:
        return QStringLiteral("a parameter over %1 characters").arg(longestParameter);
    }
    return QString();
}

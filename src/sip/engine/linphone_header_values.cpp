/*
 * Stateless readers of SIP header text that return views into the caller's text, so each result
 * lives only as long as that text. The character tests and trimmed feed the number, list and
 * parameter readers. ViaReading walks a Via value left to right with them, and a cursor it
 * advances records how far it has read. isCSeq and cseqNumber read a CSeq value through the same
 * number reader, bounded below 2^31.
 */
#include "sip/engine/linphone_header_values.h"

#include <algorithm>

namespace LinphoneHeaderValues {

bool isTokenCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || QByteArrayView("-.!%*_+`'~").contains(c);
}

bool isToken(QByteArrayView text)
{
    // An empty text is never a token.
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

char lower(char c)
{
    // Only ASCII A–Z change, so bytes with the high bit set pass through untouched.
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool holdsAt(QByteArrayView text, qsizetype at, QByteArrayView word)
{
    // The bounds are checked first, so a word running past the end gives false instead of a read
    // out of range.
    if (at + word.size() > text.size())
        return false;
    for (qsizetype i = 0; i < word.size(); ++i) {
        // Only the text is lowered, so word must already be in lower case: "Branch" would never
        // match.
        if (lower(text[at + i]) != word[i])
            return false;
    }
    return true;
}

qsizetype findAny(QByteArrayView text, qsizetype from, QByteArrayView stops)
{
    for (qsizetype at = from; at < text.size(); ++at) {
        if (stops.contains(text[at]))
            return at;
    }
    return text.size();
}

qint64 number(QByteArrayView text, qint64 limit)
{
    // Ten digits at most keeps value far inside qint64, since ten nines is below 2^63, before the
    // limit is applied.
    if (text.isEmpty() || text.size() > 10)
        return -1;
    qint64 value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    // The limit is exclusive: number("65535", 65536) gives 65535, and number("65536", 65536) gives
    // -1.
    return value < limit ? value : -1;
}

QList<QByteArrayView> values(QByteArrayView value)
{
    QList<QByteArrayView> parts;
    bool quoted = false;
    qsizetype start = 0;
    for (qsizetype at = 0; at < value.size(); ++at) {
        // A quote right after a backslash does not toggle, so `"a,b", c` splits into `"a,b"` and `
        // c`, untrimmed.
        if (value[at] == '"' && (at == 0 || value[at - 1] != '\\'))
            quoted = !quoted;
        else if (value[at] == ',' && !quoted) {
            parts.append(value.sliced(start, at - start));
            start = at + 1;
        }
    }
    // The last part is always appended, so an empty value gives one empty part and "a," gives "a"
    // and "".
    parts.append(value.sliced(start));
    return parts;
}

QByteArrayView parameter(QByteArrayView value, QByteArrayView name)
{
    // Each ';' is tried in turn. A name that is only a prefix fails at the '=' check: "tag"
    // against ";tagx=1" leaves "x=1" and moves on, and a parameter with no '=' is skipped.
    for (qsizetype at = value.indexOf(';'); at >= 0; at = value.indexOf(';', at + 1)) {
        const QByteArrayView rest = trimmed(value.sliced(at + 1));
        if (!holdsAt(rest, 0, name))
            continue;
        const QByteArrayView after = trimmed(rest.sliced(name.size()));
        if (!after.startsWith('='))
            continue;
        const QByteArrayView text = trimmed(after.sliced(1));
        // For example, ";branch=z9;rport" gives "z9", because the value stops at the first ';',
        // ',', space, tab or '>'.
        return text.first(findAny(text, 0, ";, \t>"));
    }
    return {};
}

namespace {
class ViaReading
{
public:
    explicit ViaReading(QByteArrayView value) : _text(trimmed(value)) { }

    bool valid()
    {
        // These are three tokens joined by '/', with white space allowed around each one, as in
        // "SIP / 2.0 / UDP".
        for (int part = 0; part < 3; ++part) {
            _whitespace();
            if (part > 0 && !_skip('/'))
                return false;
            _whitespace();
            if (!_token())
                return false;
        }
        // At least one space or tab must separate the transport from the host.
        if (!_whitespace() || !_host())
            return false;
        _whitespace();
        // A colon followed by no digits reads an empty number, which gives -1, so the value is
        // refused.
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
            // A parameter without '=' is accepted as a bare flag, and the next one is read.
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

    bool _whitespace() { return _while(isWhitespace); }

    // Returns whether at least one character was consumed, which is what each caller tests.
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
        // A bracketed host is hex digits, colons and dots, closed by ']'; an empty bracket fails.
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
        // The limit is one above highestPort, so 65535 passes and 65536 does not.
        return number(_text.sliced(start, _at - start), highestPort + 1);
    }

    bool _parameterValue()
    {
        // A backslash skips the byte after it, and a quoted string left unclosed at the end fails.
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

qsizetype digitsAtStart(QByteArrayView text)
{
    qsizetype digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9')
        ++digits;
    return digits;
}
} // namespace

bool isVia(QByteArrayView value)
{
    return ViaReading(value).valid();
}

bool isCSeq(QByteArrayView value, QByteArrayView method)
{
    value = trimmed(value);
    const qsizetype digits = digitsAtStart(value);
    // With no leading digits the number is empty and gives -1, so the value is refused.
    if (number(value.first(digits), below2To31) < 0)
        return false;
    const QByteArrayView rest = value.sliced(digits);
    // A space or tab must follow the number, so "1INVITE" is refused.
    if (rest.isEmpty() || !isWhitespace(rest.front()))
        return false;
    const QByteArrayView word = trimmed(rest);
    // The method is compared case-sensitively, and an empty method accepts any token: isCSeq("314
    // INVITE", "INVITE") is true.
    return isToken(word) && (method.isEmpty() || word == method);
}

qint64 cseqNumber(QByteArrayView value)
{
    value = trimmed(value);
    // The number is the text up to the first space or tab: "314 INVITE" gives 314, and "2147483648
    // X" gives -1.
    return number(value.first(findAny(value, 0, " \t")), below2To31);
}

} // namespace LinphoneHeaderValues

/*
 * Recovers the written order of a JSON object's keys by scanning the raw text, since QJsonObject
 * sorts them. keysAt() runs a forward-only Scanner that descends one object level per path step
 * and steps over every other value without fully checking it. ordered() then merges that written
 * order with the keys the parsed object holds.
 */
#include "utils/json_key_order.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <optional>

namespace JsonKeyOrder {

namespace {

// A forward-only reader over JSON text that knows just enough to find keys and step over
// values. Anything it does not understand ends the search with no answer.
class Scanner
{
public:
    explicit Scanner(const QByteArray &text) : _text(text) { }

    std::optional<QStringList> keysAt(const QStringList &path)
    {
        _skipSpace();
        if (!_take('{'))
            return std::nullopt;
        QStringList keys;
        _skipSpace();
        if (_take('}'))
            return path.isEmpty() ? std::optional<QStringList>(keys) : std::nullopt;
        for (;;) {
            _skipSpace();
            const std::optional<QString> key = _string();
            _skipSpace();
            if (!key || !_take(':'))
                return std::nullopt;
            // The first key equal to the next step is followed: the scan goes on inside its value,
            // which must open with '{', and the keys gathered at this level are dropped.
            if (!path.isEmpty() && *key == path.first())
                return keysAt(path.mid(1));
            if (!keys.contains(*key))
                keys.append(*key);
            if (!_skipValue())
                return std::nullopt;
            _skipSpace();
            if (_take('}'))
                break;
            if (!_take(','))
                return std::nullopt;
        }
        if (!path.isEmpty())
            return std::nullopt;
        return keys;
    }

private:
    bool _atEnd() const { return _at >= _text.size(); }
    char _peek() const { return _atEnd() ? '\0' : _text.at(_at); }

    bool _take(char c)
    {
        if (_peek() != c)
            return false;
        ++_at;
        return true;
    }

    void _skipSpace()
    {
        while (!_atEnd()
               && (_peek() == ' ' || _peek() == '\t' || _peek() == '\n' || _peek() == '\r'))
            ++_at;
    }

    // The raw text of a string, quotes included; empty when there is none here.
    QByteArray _rawString()
    {
        const qsizetype start = _at;
        if (!_take('"'))
            return QByteArray();
        while (!_atEnd()) {
            const char c = _text.at(_at++);
            // A backslash skips the byte after it, so an escaped quote does not end the string.
            if (c == '\\')
                ++_at;
            else if (c == '"')
                return _text.mid(start, _at - start);
        }
        return QByteArray();
    }

    // A string decoded by Qt's own reader, so that every escape means what it means there.
    std::optional<QString> _string()
    {
        const QByteArray raw = _rawString();
        if (raw.isEmpty())
            return std::nullopt;
        // Wrapping the raw string in brackets makes a one-element JSON array for Qt to decode,
        // e.g. "a\nb" gives a, a newline, then b.
        const QJsonDocument wrapped = QJsonDocument::fromJson('[' + raw + ']');
        if (!wrapped.isArray() || !wrapped.array().at(0).isString())
            return std::nullopt;
        return wrapped.array().at(0).toString();
    }

    bool _skipValue()
    {
        _skipSpace();
        if (_peek() == '"')
            return !_rawString().isEmpty();
        if (_peek() == '{' || _peek() == '[') {
            // Opening and closing brackets of both kinds count alike until the one that opened the
            // value closes; strings are stepped over whole, so brackets inside them do not count.
            int depth = 0;
            while (!_atEnd()) {
                const char c = _peek();
                if (c == '"') {
                    if (_rawString().isEmpty())
                        return false;
                    continue;
                }
                ++_at;
                if (c == '{' || c == '[')
                    ++depth;
                else if ((c == '}' || c == ']') && --depth == 0)
                    return true;
            }
            return false;
        }
        // A number, true, false or null runs up to the next separator.
        const qsizetype start = _at;
        while (!_atEnd() && _peek() != ',' && _peek() != '}' && _peek() != ']' && _peek() != ' '
               && _peek() != '\t' && _peek() != '\n' && _peek() != '\r')
            ++_at;
        // A scalar is not checked, only found non-empty; a value that starts with a separator
        // fails.
        return _at > start;
    }

    const QByteArray &_text;
    qsizetype _at = 0;
};

} // namespace

QStringList keysAt(const QByteArray &text, const QStringList &path)
{
    Scanner scanner(text);
    return scanner.keysAt(path).value_or(QStringList());
}

QStringList ordered(const QJsonObject &object, const QStringList &written)
{
    // Example: written [b, a, b, z] with object keys a, b, c gives b, a, c, since repeats and keys
    // the object lacks are dropped and the rest follow.
    QStringList keys;
    for (const QString &key : written) {
        if (object.contains(key) && !keys.contains(key))
            keys.append(key);
    }
    for (const QString &key : object.keys()) {
        if (!keys.contains(key))
            keys.append(key);
    }
    return keys;
}

} // namespace JsonKeyOrder

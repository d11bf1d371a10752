/*
 * Reads a SIP message's header section once, when it is built, and keeps a canonical copy with
 * views into it. _read skips the line breaks before the first line and marks a message made only
 * of them as a keep-alive. It then walks the message line by line and ends each line at an LF,
 * with any CR before it. A line that starts with a space or tab is folded into the header before
 * it, and each fault is recorded as a bit through _note. _canonical is filled only after every
 * line has been gathered, so the views of the first line and of each header stay valid for the
 * object's life. fault(), method() and values() read only these results.
 */
#include "sip/engine/linphone_header_section.h"

#include "sip/engine/linphone_header_values.h"

#include <algorithm>

using namespace LinphoneHeaderValues;

namespace {
bool isLineBreak(char c)
{
    return c == '\r' || c == '\n';
}

// The control characters the parser drops from a value or stops at: all but the tab (the line
// breaks are read as line breaks).
bool isControl(char c)
{
    // DEL (0x7f) counts too. CR and LF are left out because the scan handles them as line ends or
    // as a lone CR fault.
    return (uchar(c) < 0x20 && c != '\t' && c != '\r' && c != '\n') || uchar(c) == 0x7f;
}

QByteArray spacedTabs(QByteArrayView line)
{
    QByteArray text = line.toByteArray();
    // For example, "a\tb" becomes "a b", so canonical() holds no tab.
    text.replace('\t', ' ');
    return text;
}
} // namespace

LinphoneHeaderSection::LinphoneHeaderSection(QByteArrayView message)
{
    _read(message);
}

void LinphoneHeaderSection::_note(Fault fault)
{
    // A fault met twice sets the same bit again, and faults of different kinds accumulate side by
    // side.
    _faults |= 1 << int(fault);
}

LinphoneHeaderSection::Fault LinphoneHeaderSection::fault() const
{
    // When several bits are set, the order of this list decides which fault is reported, not the
    // order in which they were met.
    for (const Fault fault :
         {Fault::loneCarriageReturn, Fault::controlCharacter, Fault::headerWithoutName}) {
        if (_faults & (1 << int(fault)))
            return fault;
    }
    return Fault::none;
}

void LinphoneHeaderSection::_read(QByteArrayView message)
{
    qsizetype at = 0;
    while (at < message.size() && isLineBreak(message[at]))
        ++at;
    // This also covers an empty message, where at and size are both 0, so it too counts as a
    // complete keep-alive.
    if (at == message.size()) {
        _keepAlive = _complete = true;
        _size = message.size();
        return;
    }
    // Each line as canonical() writes it, and where its value starts (-1: the first line).
    QList<QByteArray> lines;
    QList<qsizetype> valueStarts;
    // This is true only while the last unfolded line was a valid header. A continuation after a
    // nameless line is then itself a fault, and it is dropped.
    bool inHeader = false;
    for (;;) {
        const qsizetype newline = message.indexOf('\n', at);
        const qsizetype end = newline < 0 ? message.size() : newline;
        QByteArrayView line = message.sliced(at, end - at);
        if (newline >= 0) {
            // A line that lacks a CR before its LF still counts as a line, but it is flagged.
            if (line.endsWith('\r'))
                line.chop(1);
            else
                _bareLineFeeds = true;
            if (line.isEmpty()) {
                _complete = true;
                // For example, "INVITE x\r\n\r\n" has its second LF at index 11, so the size is
                // 12, the whole message.
                _size = newline + 1;
                break;
            }
        } else if (line.isEmpty()) {
            break;
        }
        // Any CR still left after the chop is one that ends no line.
        if (line.contains('\r'))
            _note(Fault::loneCarriageReturn);
        if (std::any_of(line.begin(), line.end(), isControl))
            _note(Fault::controlCharacter);
        const QByteArray text = spacedTabs(line);
        if (lines.isEmpty()) {
            lines.append(text);
            valueStarts.append(-1);
        } else if (isWhitespace(line.front())) {
            if (!inHeader) {
                _note(Fault::headerWithoutName);
            } else if (const QByteArrayView more = trimmed(text); !more.isEmpty()) {
                // The fold and the white space around it are one space.
                if (lines.last().size() > valueStarts.last())
                    lines.last() += ' ';
                // No space is added while the value is still empty, so "Subject:" followed by "
                // hi" gives "Subject: hi".
                lines.last() += more;
            }
        } else {
            const QByteArrayView written(text);
            // Without a colon the name is empty, and an empty name is never a token. Such a line
            // is flagged and left out of canonical().
            const qsizetype colon = written.indexOf(':');
            const QByteArrayView name =
                    colon < 0 ? QByteArrayView() : trimmed(written.first(colon));
            inHeader = isToken(name);
            if (!inHeader) {
                _note(Fault::headerWithoutName);
            } else {
                lines.append(name.toByteArray() + ": "
                             + trimmed(written.sliced(colon + 1)).toByteArray());
                // For example, "Via :  SIP/2.0/UDP h" becomes "Via: SIP/2.0/UDP h" with valueStart
                // 5, just past ": ".
                valueStarts.append(name.size() + 2);
            }
        }
        if (newline < 0)
            break;
        at = newline + 1;
    }
    // With no ending empty line, every byte counts as part of the section.
    if (!_complete)
        _size = message.size();

    QList<qsizetype> offsets;
    for (const QByteArray &line : std::as_const(lines)) {
        offsets.append(_canonical.size());
        _canonical += line + "\r\n";
    }
    if (_complete)
        _canonical += "\r\n";
    // The views are taken only now because appending to _canonical could move its buffer and leave
    // earlier views dangling.
    const QByteArrayView canonical(_canonical);
    // lines is never empty here: the skip loop left at on a byte that is not a line break, so the
    // first line read is not empty.
    _firstLine = canonical.sliced(offsets.first(), lines.first().size());
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype valueStart = valueStarts.at(i);
        _headers.append(
                {canonical.sliced(offsets.at(i), valueStart - 2),
                 canonical.sliced(offsets.at(i) + valueStart, lines.at(i).size() - valueStart)});
    }
}

QByteArrayView LinphoneHeaderSection::method() const
{
    if (!isRequest())
        return {};
    const qsizetype end = _firstLine.indexOf(' ');
    // A line that starts with a space gives end 0, and a line with no space gives -1; both yield
    // no method.
    if (end <= 0 || end > 32)
        return {};
    for (const char c : _firstLine.first(end)) {
        // Only ASCII capitals are accepted, so "invite sip:x" has no method.
        if (c < 'A' || c > 'Z')
            return {};
    }
    return _firstLine.first(end);
}

QList<QByteArrayView> LinphoneHeaderSection::values(QByteArrayView name,
                                                    QByteArrayView compact) const
{
    QList<QByteArrayView> found;
    for (const Header &header : _headers) {
        if (isNamed(header.name, name, compact))
            found.append(header.value);
    }
    return found;
}

bool LinphoneHeaderSection::isNamed(QByteArrayView name, QByteArrayView full,
                                    QByteArrayView compact)
{
    // An empty compact form is never compared, so then the full name alone decides.
    return name.compare(full, Qt::CaseInsensitive) == 0
            || (!compact.isEmpty() && name.compare(compact, Qt::CaseInsensitive) == 0);
}

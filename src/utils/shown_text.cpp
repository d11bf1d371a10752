#include "utils/shown_text.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace ShownText {

QString head(const QString &text, qsizetype limit)
{
    if (limit <= 0)
        return QString();
    if (text.size() <= limit)
        return text;
    // Whether the head may end at `limit` depends on what precedes it and on the one character
    // that follows (both code units of a surrogate pair): the boundaries are found in that much
    // alone.
    const qsizetype following = text.at(limit).isHighSurrogate() ? 2 : 1;
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text.left(limit + following));
    clusters.setPosition(int(limit));
    qsizetype end = limit;
    if (!clusters.isAtBoundary()) {
        const qsizetype previous = clusters.toPreviousBoundary();
        if (previous > 0)
            end = previous;
        else if (text.at(limit - 1).isHighSurrogate())
            end = limit - 1;
    }
    return text.left(end);
}

QString cut(const QString &text, qsizetype limit)
{
    return text.size() <= limit ? text : head(text, limit) + QChar(0x2026);
}

namespace {

// Where the message's line break past the limit stands, or -1 when the text holds no more
// breaks than the limit within its first messageLimit code units.
qsizetype breakPastTheLimit(const QString &text)
{
    const qsizetype scanned = std::min(text.size(), messageLimit);
    qsizetype breaks = 0;
    for (qsizetype i = 0; i < scanned; ++i) {
        if (text.at(i) == QLatin1Char('\n') && ++breaks > messageLineBreaks)
            return i;
    }
    return -1;
}

} // namespace

bool showsWholeMessage(const QString &text)
{
    return text.size() <= messageLimit && breakPastTheLimit(text) < 0;
}

QString shownMessage(const QString &text)
{
    if (const qsizetype at = breakPastTheLimit(text); at >= 0)
        return text.left(at) + QChar(0x2026);
    return cut(text, messageLimit);
}

} // namespace ShownText

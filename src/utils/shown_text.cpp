#include "utils/shown_text.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace ShownText {

namespace {

// The blocks a colour emoji font draws: symbols and pictographs past U+1F000, and the
// miscellaneous symbols, dingbats, technical symbols and arrows that have emoji forms.
bool isEmojiBlock(char32_t codePoint)
{
    return (codePoint >= 0x1F000 && codePoint < 0x20000)
            || (codePoint >= 0x2600 && codePoint <= 0x27BF)
            || (codePoint >= 0x2B00 && codePoint <= 0x2BFF)
            || (codePoint >= 0x2300 && codePoint <= 0x23FF);
}

bool isLineBreak(QChar unit)
{
    return unit == QLatin1Char('\n') || unit == QChar::LineSeparator
            || unit == QChar::ParagraphSeparator;
}

// Where the message's line break past the limit stands, or -1 when `text` holds no more.
qsizetype breakPastTheLimit(QStringView text)
{
    qsizetype breaks = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isLineBreak(text.at(i)) && ++breaks > messageLineBreaks)
            return i;
    }
    return -1;
}

} // namespace

qsizetype costOf(QStringView text)
{
    qsizetype cost = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar unit = text.at(i);
        if (unit.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            const char32_t codePoint = QChar::surrogateToUcs4(unit, text.at(i + 1));
            cost += isEmojiBlock(codePoint) ? emojiCost : 2;
            ++i;
        } else {
            cost += isEmojiBlock(unit.unicode()) ? emojiCost : 1;
        }
    }
    return cost;
}

QString head(const QString &text, qsizetype limit)
{
    if (limit <= 0)
        return QString();
    // Each code unit costs at least one: the clusters that may be kept start within the first
    // `limit` code units, and one running past the window is longer than clusterLimit anyway.
    const QString window = text.left(limit + clusterLimit + 2);
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, window);
    qsizetype start = 0;
    qsizetype cost = 0;
    while (start < window.size()) {
        qsizetype end = clusters.toNextBoundary();
        if (end < 0)
            end = window.size();
        if (end - start > clusterLimit) {
            end = start + clusterLimit;
            if (window.at(end - 1).isHighSurrogate())
                --end;
            cost += costOf(QStringView(window).mid(start, end - start));
            return text.left(cost <= limit ? end : start);
        }
        cost += costOf(QStringView(window).mid(start, end - start));
        if (cost > limit)
            return text.left(start);
        start = end;
    }
    return text;
}

QString cut(const QString &text, qsizetype limit)
{
    const QString kept = head(text, limit);
    return kept.size() == text.size() ? text : kept + QChar(0x2026);
}

bool showsWholeMessage(const QString &text)
{
    return head(text, messageLimit).size() == text.size() && breakPastTheLimit(text) < 0;
}

QString shownMessage(const QString &text)
{
    const QString kept = head(text, messageLimit);
    if (const qsizetype at = breakPastTheLimit(kept); at >= 0)
        return kept.left(at) + QChar(0x2026);
    return kept.size() == text.size() ? text : kept + QChar(0x2026);
}

} // namespace ShownText

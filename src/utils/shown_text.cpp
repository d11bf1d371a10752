#include "utils/shown_text.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <iterator>

namespace ShownText {

namespace {

// The code points of the basic plane drawn as emoji by default (their Emoji_Presentation), which
// the text fonts lack: the colour emoji font draws them. The symbols of the same blocks that
// have a text form by default (★ ♪ ✓ ☎) are drawn by the text fonts and cost as letters do.
constexpr std::pair<char16_t, char16_t> basicPlaneEmoji[] = {
        {0x231A, 0x231B},
        {0x23E9, 0x23EC},
        {0x23F0, 0x23F0},
        {0x23F3, 0x23F3},
        {0x25FD, 0x25FE},
        {0x2614, 0x2615},
        {0x2648, 0x2653},
        {0x267F, 0x267F},
        {0x2693, 0x2693},
        {0x26A1, 0x26A1},
        {0x26AA, 0x26AB},
        {0x26BD, 0x26BE},
        {0x26C4, 0x26C5},
        {0x26CE, 0x26CE},
        {0x26D4, 0x26D4},
        {0x26EA, 0x26EA},
        {0x26F2, 0x26F3},
        {0x26F5, 0x26F5},
        {0x26FA, 0x26FA},
        {0x26FD, 0x26FD},
        {0x2705, 0x2705},
        {0x270A, 0x270B},
        {0x2728, 0x2728},
        {0x274C, 0x274C},
        {0x274E, 0x274E},
        {0x2753, 0x2755},
        {0x2757, 0x2757},
        {0x2795, 0x2797},
        {0x27B0, 0x27B0},
        {0x27BF, 0x27BF},
        {0x2B1B, 0x2B1C},
        {0x2B50, 0x2B50},
        {0x2B55, 0x2B55},
        // The keycap mark of 1️⃣ and its kin.
        {0x20E3, 0x20E3},
};

bool isEmojiCodePoint(char32_t codePoint)
{
    // Pictographs, emoticons, transport and map symbols, regional indicators (flags), skin
    // tones and the other symbols past U+1F000.
    if (codePoint >= 0x1F000 && codePoint < 0x20000)
        return true;
    if (codePoint > 0xFFFF)
        return false;
    return std::any_of(std::begin(basicPlaneEmoji), std::end(basicPlaneEmoji),
                       [codePoint](auto range) {
                           return codePoint >= range.first && codePoint <= range.second;
                       });
}

qsizetype clusterCost(QStringView cluster)
{
    return isEmojiCluster(cluster) ? emojiCost : cluster.size();
}

// The finder's next boundary, or `size` when the text ends first.
qsizetype nextBoundary(QTextBoundaryFinder &finder, qsizetype size)
{
    const qsizetype next = finder.toNextBoundary();
    return next < 0 ? size : next;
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

// The end of the run from `start` to the next place to break, `next`, without the spaces that
// end it.
qsizetype runEnd(const QString &text, qsizetype start, qsizetype next)
{
    while (next > start && text.at(next - 1).isSpace())
        --next;
    return next;
}

} // namespace

bool isEmojiCluster(QStringView cluster)
{
    for (qsizetype i = 0; i < cluster.size(); ++i) {
        const QChar unit = cluster.at(i);
        char32_t codePoint = unit.unicode();
        if (unit.isHighSurrogate() && i + 1 < cluster.size()
            && cluster.at(i + 1).isLowSurrogate()) {
            codePoint = QChar::surrogateToUcs4(unit, cluster.at(i + 1));
            ++i;
        }
        if (isEmojiCodePoint(codePoint))
            return true;
    }
    return false;
}

qsizetype costOf(QStringView text)
{
    const QString whole = text.toString();
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, whole);
    qsizetype cost = 0;
    qsizetype start = 0;
    while (start < whole.size()) {
        const qsizetype end = nextBoundary(clusters, whole.size());
        cost += clusterCost(QStringView(whole).mid(start, end - start));
        start = end;
    }
    return cost;
}

QString head(const QString &text, Budget budget)
{
    if (budget.cost <= 0 || budget.units <= 0)
        return QString();
    // The clusters that may be kept start within the first `units` code units, and one running
    // past the window is longer than clusterLimit anyway.
    const QString window = text.left(budget.units + clusterLimit + 2);
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, window);
    qsizetype start = 0;
    qsizetype cost = 0;
    while (start < window.size()) {
        qsizetype end = nextBoundary(clusters, window.size());
        const bool overlong = end - start > clusterLimit;
        if (overlong) {
            end = start + clusterLimit;
            if (window.at(end - 1).isHighSurrogate())
                --end;
        }
        cost += clusterCost(QStringView(window).mid(start, end - start));
        if (cost > budget.cost || end > budget.units)
            return text.left(start);
        if (overlong)
            return text.left(end);
        start = end;
    }
    return text;
}

QString cut(const QString &text, Budget budget)
{
    const QString kept = head(text, budget);
    return kept.size() == text.size() ? text : kept + QChar(0x2026);
}

QString line(const QString &text)
{
    return cut(text, lineBudget);
}

QString paragraph(const QString &text, Budget budget)
{
    return breakable(cut(text, budget));
}

QString breakable(const QString &text)
{
    QTextBoundaryFinder lines(QTextBoundaryFinder::Line, text);
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text);
    QString result;
    qsizetype copied = 0;
    qsizetype runStart = 0;
    while (runStart < text.size()) {
        const qsizetype next = nextBoundary(lines, text.size());
        // Within [runStart, next) no line may break: when it is longer than any word, give it a
        // place every breakableStep units.
        const qsizetype end = runEnd(text, runStart, next);
        for (qsizetype at = runStart + breakableStep; end - runStart > breakableRun && at < end;
             at += breakableStep) {
            clusters.setPosition(at);
            if (!clusters.isAtBoundary() && clusters.toNextBoundary() < 0)
                break;
            const qsizetype place = clusters.position();
            if (place >= end)
                break;
            result += QStringView(text).mid(copied, place - copied);
            result += QChar(0x200B);
            copied = place;
            at = place;
        }
        runStart = next;
    }
    if (copied == 0)
        return text;
    result += QStringView(text).mid(copied);
    return result;
}

bool hasUnbreakableRun(const QString &text)
{
    if (text.size() <= breakableRun)
        return false;
    QTextBoundaryFinder lines(QTextBoundaryFinder::Line, text);
    qsizetype start = 0;
    while (start < text.size()) {
        const qsizetype next = nextBoundary(lines, text.size());
        if (runEnd(text, start, next) - start > breakableRun)
            return true;
        start = next;
    }
    return false;
}

bool showsWholeMessage(const QString &text)
{
    return head(text, messageBudget).size() == text.size() && breakPastTheLimit(text) < 0;
}

QString shownMessage(const QString &text)
{
    const QString kept = head(text, messageBudget);
    if (const qsizetype at = breakPastTheLimit(kept); at >= 0)
        return kept.left(at) + QChar(0x2026);
    return kept.size() == text.size() ? text : kept + QChar(0x2026);
}

} // namespace ShownText

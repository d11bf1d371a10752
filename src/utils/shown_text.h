#pragma once

#include <QString>

// How much of a text from outside (a message, a name, a file name, a preview, a room's topic) a
// view lays out. Laying a text out costs time with its length, and what arrives is bounded only
// by the connection (a realtime frame may hold 2 MiB): a view stays within a frame's worth of
// the window's time only when its texts are bounded here first, whatever arrived. The records
// keep the whole text; only what is drawn is cut.
//
// A text is bounded twice: by its length in UTF-16 code units (how much there is to read and to
// wrap), and by what laying it out costs (`costOf`), counted in letters by grapheme cluster as
// measured in a row's layout (bench_chat_room --costs): a cluster the colour emoji font draws
// (an emoji alone, with a skin tone, a ZWJ sequence, a flag, a keycap) costs `emojiCost`
// whatever its code points, since that font unpacks a bitmap for each one at every layout; any
// other cluster (letters, kana and kanji, kaomoji, symbols with a text form such as ★ ♪ ✓ ☎, a
// letter with its combining marks) costs its code units.
namespace ShownText {

// An emoji cluster costs 420 to 500 letters in a row's layout and in eliding a line.
inline constexpr qsizetype emojiCost = 480;
// A grapheme cluster (a letter with its combining marks, an emoji sequence) of more code units
// than this ends what is shown after this many: no writing needs more, and laying out the marks
// of one cluster costs time with the square of their number.
inline constexpr qsizetype clusterLimit = 32;

// What a view lays out of one text at most.
struct Budget
{
    // As costOf counts.
    qsizetype cost;
    // UTF-16 code units.
    qsizetype units;
};

// A message's text: 6,000 code units (six of the longest messages the hub stores) costing at
// most as much as 133 emoji take to lay out (about 10 ms here). A message of hundreds of
// characters with a hundred emoji is shown whole; past either bound the row says it was cut.
inline constexpr Budget messageBudget{64'000, 6'000};
// A message's text shows at most this many line breaks (line feeds, line and paragraph
// separators), as many as a text the hub accepts can hold: beyond them it is cut the same way, so
// that no row is taller than an accepted one.
inline constexpr qsizetype messageLineBreaks = 1000;
// A text kept to one line (a name, a file name, a quote, a preview) is measured and elided from
// this head: more letters never fit on one line of any window, and 25 emoji fill the widest.
inline constexpr Budget lineBudget{12'000, 500};
// A text laid out on a few lines (a topic or description, a preview of two lines): four lines'
// worth.
inline constexpr Budget paragraphBudget{4 * lineBudget.cost, 4 * lineBudget.units};

// `text` itself when it is within `budget`; otherwise its longest head that is, ending between
// two grapheme clusters. A cluster over clusterLimit ends the head after that many code units
// (never inside a surrogate pair). The head may be empty when the text's first cluster alone
// costs more than the budget.
QString head(const QString &text, Budget budget);
// The same head followed by an ellipsis when the text was cut.
QString cut(const QString &text, Budget budget);
// What laying `text` out costs, as counted above. (The grapheme finder splits a flag that follows
// an emoji into its two letters, so that such a flag counts twice: it errs towards the cost.)
qsizetype costOf(QStringView text);
// Whether the grapheme cluster `cluster` is drawn by the colour emoji font.
bool isEmojiCluster(QStringView cluster);

// A text from outside kept to one line (a name, a title, a file name, a number), as a view lays
// it out: cut to lineBudget.
QString line(const QString &text);
// A text from outside that a view wraps (a topic, a description, a reason, a summary, or a name
// on lines of its own): cut to `budget`, then made breakable.
QString paragraph(const QString &text, Budget budget = paragraphBudget);
// A run of more than breakableRun code units that offers no place to break a line (no word is
// that long; an address, a crafted name) gets one every breakableStep code units.
inline constexpr qsizetype breakableRun = 24;
inline constexpr qsizetype breakableStep = 8;
// `text` with a zero-width space put into each such run every breakableStep code units, between
// two grapheme clusters: wrapped, it never needs a line wider than eight letters of its own, so
// that no view grows wider than its window. For what is drawn only.
QString breakable(const QString &text);
// Whether `text` holds a run of more than breakableRun code units with no place to break a line.
bool hasUnbreakableRun(const QString &text);

// Whether a message's text is shown whole: within messageBudget and messageLineBreaks.
bool showsWholeMessage(const QString &text);
// A message's text as a view shows it: whole, or its head within both limits and an ellipsis.
QString shownMessage(const QString &text);

} // namespace ShownText

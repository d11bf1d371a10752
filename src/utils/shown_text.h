#pragma once

#include <QString>

// How much of a text from outside (a message, a name, a file name, a preview) a view lays out.
// Laying a text out costs time with its length, and what arrives is bounded only by the
// connection (a realtime frame may hold 2 MiB): a row stays within a frame's worth of the
// window's time only when its texts are bounded here first, whatever arrived. The records keep
// the whole text; only what is drawn is cut.
//
// A text is bounded by what laying it out costs, counted in UTF-16 code units: each code unit
// counts once, except the code points of the emoji and pictograph blocks, which count as
// emojiCost each. A colour emoji font keeps its glyphs as compressed bitmaps that are unpacked
// for every layout, and one emoji costs about as long as a hundred letters.
namespace ShownText {

inline constexpr qsizetype emojiCost = 60;
// A grapheme cluster (a letter with its combining marks, an emoji sequence) of more code units
// than this ends what is shown after this many: no writing needs more, and laying out the marks
// of one cluster costs time with the square of their number.
inline constexpr qsizetype clusterLimit = 32;

// A message's text costing more than this is cut and the row says so: up to 6,000 letters, or
// 100 emoji. The hub stores messages of at most 1,000 characters (2,000 code units at most), so
// only a text that did not come that way, or one of hundreds of emoji, is ever cut.
inline constexpr qsizetype messageLimit = 6000;
// A message's text shows at most this many line breaks (line feeds, line and paragraph
// separators), as many as a text the hub accepts can hold: beyond them it is cut the same way, so
// that no row is taller than an accepted one.
inline constexpr qsizetype messageLineBreaks = 1000;
// A text kept to one line (a name, a file name, a quote, a preview) is measured and elided from
// its head costing at most this much: more letters never fit on one line of any window, and
// eight emoji stay cheap enough to be measured again at every paint.
inline constexpr qsizetype lineLimit = 500;

// `text` itself when it costs at most `limit`; otherwise its longest head that does, ending
// between two grapheme clusters. A cluster over clusterLimit ends the head after that many code
// units (never inside a surrogate pair). The head may be empty when the text's first cluster
// alone costs more than `limit`.
QString head(const QString &text, qsizetype limit);
// The same head followed by an ellipsis when the text was cut.
QString cut(const QString &text, qsizetype limit);
// What laying `text` out costs, as counted above.
qsizetype costOf(QStringView text);

// Whether a message's text is shown whole: within both messageLimit and messageLineBreaks.
bool showsWholeMessage(const QString &text);
// A message's text as a view shows it: whole, or its head within both limits and an ellipsis.
QString shownMessage(const QString &text);

} // namespace ShownText

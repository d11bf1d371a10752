#pragma once

#include <QString>

// How much of a text from outside (a message, a name, a file name, a preview) a view lays out.
// Laying a text out costs time with its length, and what arrives is bounded only by the
// connection (a realtime frame may hold 2 MiB): a row stays within a frame's worth of the
// window's time only when its texts are bounded here first, whatever arrived. The records keep
// the whole text; only what is drawn is cut.
namespace ShownText {

// A message's text beyond this many UTF-16 code units is cut and the row says so. The hub
// stores messages of at most 1,000 characters (2,000 code units at most), so only a text that
// did not come that way is ever cut.
inline constexpr qsizetype messageLimit = 6000;
// A message's text shows at most this many line breaks, as many as a text the hub accepts can
// hold: beyond them it is cut the same way, so that no row is taller than an accepted one.
inline constexpr qsizetype messageLineBreaks = 1000;
// A text kept to one line (a name, a file name, a quote, a preview) is measured and elided
// from its first this many code units: more never fits on one line of any window.
inline constexpr qsizetype lineLimit = 500;

// `text` itself when it holds at most `limit` code units; otherwise its head of at most `limit`
// code units, ending between two grapheme clusters (a letter with its combining marks, an emoji
// sequence) unless one cluster runs over the whole head, and never inside a surrogate pair.
QString head(const QString &text, qsizetype limit);
// The same head followed by an ellipsis when the text was cut.
QString cut(const QString &text, qsizetype limit);

// Whether a message's text is shown whole: within both the size and the line break limits.
bool showsWholeMessage(const QString &text);
// A message's text as a view shows it: whole, or its head within both limits and an ellipsis.
QString shownMessage(const QString &text);

} // namespace ShownText

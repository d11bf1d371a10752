#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The parts a message text is drawn in: plain text, highlighted mentions ("@all" and "@" with a
// member's name), telephone numbers that can be tapped and web links. Offsets count UTF-16 code
// units and the end is exclusive.
namespace MentionText {

struct Range
{
    int start = 0;
    int end = 0;

    bool operator==(const Range &other) const = default;
};

struct Span
{
    enum class Kind { plain, mention, phone, link };

    Kind kind = Kind::plain;
    int start = 0;
    int end = 0;
    // The normalized number of a phone span, the URL of a link; empty otherwise.
    QString target;

    bool operator==(const Span &other) const = default;
};

// The mentions in `text`, in text order. "@all" counts when no ASCII letter, digit or
// underscore follows it; otherwise "@" and the longest member name that the rest begins with,
// compared exactly. Empty names never count.
QList<Range> findMentions(const QString &text, const QStringList &memberNames);

// The web links in `text`: "http://" or "https://" (any case) and what follows up to the next
// white space. Nothing else is a link.
QList<Range> findLinks(const QString &text);

// `text` cut into spans covering it whole, in order. Mentions first; links that overlap none of
// them; numbers only when `linkPhones` is set and overlapping neither. An empty text has no span;
// a text with nothing to highlight is one plain span.
QList<Span> spans(const QString &text, const QStringList &memberNames, bool linkPhones);

} // namespace MentionText

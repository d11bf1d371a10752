/*
 * Splits a message text into plain, mention, link and phone spans. findMentions and findLinks each
 * scan the text on their own. spans merges their results with the numbers from
 * extractPhoneNumbers, giving mentions priority over links and both over numbers. It then fills
 * the gaps with plain spans, so the whole text is covered in order.
 */
#include "chat/widgets/mention_text.h"

#include "chat/phone_extract.h"
#include "utils/white_space.h"

#include <QRegularExpression>

#include <algorithm>

namespace MentionText {

namespace {

bool isWordCharacter(QChar c)
{
    const char16_t u = c.unicode();
    // Only ASCII letters, digits and underscore count, so a non-ASCII letter right after "@all"
    // still leaves it a mention of all.
    return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '_';
}

// "all" right after the at sign at `at`, not followed by a word character.
bool mentionsAll(const QString &text, int at)
{
    const int rest = at + 1;
    // Near the end of the text, mid returns fewer than three characters, which never equal "all".
    if (QStringView(text).mid(rest, 3) != QLatin1String("all"))
        return false;
    // "@all." and "@all" at the very end count; "@allen" does not.
    return rest + 3 >= text.size() || !isWordCharacter(text.at(rest + 3));
}

QStringList longestFirst(const QStringList &names)
{
    QStringList candidates;
    for (const QString &name : names) {
        if (!name.isEmpty())
            candidates.append(name);
    }
    // Longer names are tried first, so with members "ab" and "abc", "@abc" is not cut to "@ab";
    // stable sorting keeps names of equal length in list order.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const QString &a, const QString &b) { return a.size() > b.size(); });
    return candidates;
}

bool overlaps(int start, int end, const QList<Range> &ranges)
{
    return std::any_of(ranges.begin(), ranges.end(), [start, end](const Range &range) {
        // Ranges are half-open: [0,4) and [4,8) touch but don't overlap.
        return start < range.end && range.start < end;
    });
}

} // namespace

QList<Range> findMentions(const QString &text, const QStringList &memberNames)
{
    const QStringList candidates = longestFirst(memberNames);
    QList<Range> mentions;
    int i = 0;
    while ((i = int(text.indexOf(QLatin1Char('@'), i))) >= 0) {
        int end = -1;
        if (mentionsAll(text, i)) {
            end = i + 4;
        } else {
            const QStringView rest = QStringView(text).mid(i + 1);
            for (const QString &name : candidates) {
                if (rest.startsWith(name)) {
                    end = i + 1 + int(name.size());
                    break;
                }
            }
        }
        if (end < 0) {
            ++i;
            continue;
        }
        mentions.append(Range{i, end});
        // Scanning resumes after the mention, so an "@" inside a matched name is never taken as
        // another mention; with no match it moves on by one character.
        i = end;
    }
    return mentions;
}

QList<Range> findLinks(const QString &text)
{
    static const QRegularExpression link(QStringLiteral("https?://[^") + WhiteSpace::classMembers()
                                                 + QStringLiteral("]+"),
                                         QRegularExpression::CaseInsensitiveOption);
    QList<Range> links;
    for (auto it = link.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        links.append(Range{int(match.capturedStart()), int(match.capturedEnd())});
    }
    return links;
}

QList<Span> spans(const QString &text, const QStringList &memberNames, bool linkPhones)
{
    if (text.isEmpty())
        return {};
    const QList<Range> mentions = findMentions(text, memberNames);
    QList<Span> marked;
    QList<Range> taken = mentions;
    for (const Range &mention : mentions)
        marked.append(Span{Span::Kind::mention, mention.start, mention.end, QString()});
    for (const Range &link : findLinks(text)) {
        // A link that overlaps a mention is dropped whole, not shortened.
        if (overlaps(link.start, link.end, mentions))
            continue;
        taken.append(link);
        marked.append(Span{Span::Kind::link, link.start, link.end,
                           text.mid(link.start, link.end - link.start)});
    }
    if (linkPhones) {
        for (const PhoneNumberMatch &number : extractPhoneNumbers(text)) {
            // Numbers are checked against mentions and the links kept, so a digit run inside a URL
            // is not marked again.
            if (overlaps(number.start(), number.end(), taken))
                continue;
            marked.append(
                    Span{Span::Kind::phone, number.start(), number.end(), number.normalized()});
        }
    }
    std::stable_sort(marked.begin(), marked.end(),
                     [](const Span &a, const Span &b) { return a.start < b.start; });

    QList<Span> all;
    int cursor = 0;
    for (const Span &span : marked) {
        // A span starting before the end of the previous one is skipped, so the result never
        // overlaps.
        if (span.start < cursor)
            continue;
        if (span.start > cursor)
            all.append(Span{Span::Kind::plain, cursor, span.start, QString()});
        all.append(span);
        cursor = span.end;
    }
    if (cursor < text.size())
        all.append(Span{Span::Kind::plain, cursor, int(text.size()), QString()});
    return all;
}

} // namespace MentionText

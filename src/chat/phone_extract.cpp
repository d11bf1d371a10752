/*
 * Finds telephone numbers in message text in two passes. A loose pattern first picks runs of
 * digits, blanks and hyphens that start on a 0 and end on a digit. A strict pattern then checks
 * the run's bare digits, and only runs that pass become matches, with offsets taken from the loose
 * match.
 */
#include "chat/phone_extract.h"

#include "utils/white_space.h"

#include <QRegularExpression>

namespace {

// Digits are ASCII only and white space is every Unicode blank, written out so that no
// pattern option changes them.
const QRegularExpression &candidatePattern()
{
    // For "03-1234-5678" the 0, the ten middle characters and the final 8 match. A digit run too
    // long for the pattern gives no candidate at all, because the lookarounds reject every shorter
    // ending.
    static const QRegularExpression pattern(QStringLiteral("(?<![0-9-])0[0-9")
                                            + WhiteSpace::classMembers()
                                            + QStringLiteral("\\-]{8,13}[0-9](?![0-9-])"));
    return pattern;
}

const QRegularExpression &dialablePattern()
{
    static const QRegularExpression pattern(QStringLiteral("^0[0-9]{9,10}$"));
    return pattern;
}

} // namespace

QList<PhoneNumberMatch> extractPhoneNumbers(const QString &text)
{
    QList<PhoneNumberMatch> found;
    if (text.isEmpty())
        return found;
    QRegularExpressionMatchIterator candidates = candidatePattern().globalMatch(text);
    while (candidates.hasNext()) {
        const QRegularExpressionMatch candidate = candidates.next();
        const QString raw = candidate.captured();
        const QString digits = WhiteSpace::removeAll(raw).remove(QLatin1Char('-'));
        // Runs whose bare digits are not 10 or 11 long are skipped rather than shortened.
        if (!dialablePattern().match(digits).hasMatch())
            continue;
        found.append(PhoneNumberMatch(int(candidate.capturedStart()), int(candidate.capturedEnd()),
                                      raw, digits));
    }
    return found;
}

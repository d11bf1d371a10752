#include "feedback/log_masker.h"

#include "utils/white_space.h"

#include <QRegularExpression>

#include <algorithm>
#include <functional>

namespace {

const QString masked = QStringLiteral("***");

// Any Unicode white space, written out so that the pattern means the same in every mode.
QString blank()
{
    return QLatin1Char('[') + WhiteSpace::classMembers() + QLatin1Char(']');
}

QString notQuoteOrBlank()
{
    return QStringLiteral("[^\"") + WhiteSpace::classMembers() + QLatin1Char(']');
}

// A key word, an optional closing quote of a JSON or quoted key, the separator, and the value:
// up to the closing quote when the value is quoted (blanks and escaped quotes included), up to
// the next quote or blank otherwise. Key words also match inside longer words ("access_token").
const QRegularExpression &credentialPattern()
{
    static const QRegularExpression pattern(
            QStringLiteral("(password|passwd|pwd|secret|token|otp|api[_-]?key)")
                    + QStringLiteral("([\"']?") + blank() + QStringLiteral("*[=:]") + blank()
                    + QStringLiteral("*)(\")?(?(3)(?:[^\"\\\\\\r\\n]|\\\\.)+|") + notQuoteOrBlank()
                    + QStringLiteral("+)"),
            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// An authorisation header, its name also quoted as a JSON key: everything after the separator
// up to the end of the line.
const QRegularExpression &authHeaderPattern()
{
    static const QRegularExpression pattern(
            QStringLiteral("(proxy-authorization|authorization)([\"']?") + blank()
                    + QStringLiteral("*[:=]") + blank() + QStringLiteral("*)([^\\r\\n]+)"),
            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// A bearer token outside any header: "Bearer" and blanks on the same line, then the token.
const QRegularExpression &bearerPattern()
{
    static const QRegularExpression pattern(
            QStringLiteral("(bearer)([\\x{09}\\x{20}\\x{A0}\\x{3000}]+)([^\"',;")
                    + WhiteSpace::classMembers() + QStringLiteral("]+)"),
            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// The user part (and any password after it) of a SIP identity.
const QRegularExpression &sipUserPattern()
{
    static const QRegularExpression pattern(QStringLiteral("(sips?:)[^@;<>\"',/")
                                                    + WhiteSpace::classMembers()
                                                    + QStringLiteral("]+@"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

const QRegularExpression &longDigitsPattern()
{
    static const QRegularExpression pattern(QStringLiteral("[0-9]{7,}"));
    return pattern;
}

// A phone number written in digit groups joined by single hyphens, dashes or blanks: a leading
// 0 with an area code of one to four more digits ("03", "090", "0120"), or a "+" and a country
// code, then up to five groups of one to four digits. Lists of small numbers (an SDP payload
// list "0 8 101 96", ports) have no such start and stay. A number does not start inside a
// digit run or right after digits and a hyphen (the day of a date), nor end inside one.
const QRegularExpression &groupedPhonePattern()
{
    static const QString separator =
            QStringLiteral("[-\\x{2010}-\\x{2015}\\x{2212}\\x{FF0D}\\x{20}\\x{A0}\\x{3000}]");
    static const QRegularExpression pattern(
            QStringLiteral("(?<![0-9+])(?<![0-9][-\\x{2010}-\\x{2015}\\x{2212}\\x{FF0D}])")
            + QStringLiteral("(?:0[0-9]{1,4}|\\+[0-9]{1,4})(?:") + separator
            + QStringLiteral("[0-9]{1,4}){1,5}(?![0-9])"));
    return pattern;
}

QString replaceEach(const QString &text, const QRegularExpression &pattern,
                    const std::function<QString(const QRegularExpressionMatch &)> &replacement)
{
    QString result;
    qsizetype copiedUpTo = 0;
    QRegularExpressionMatchIterator matches = pattern.globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        result += QStringView(text).mid(copiedUpTo, match.capturedStart() - copiedUpTo);
        result += replacement(match);
        copiedUpTo = match.capturedEnd();
    }
    result += QStringView(text).mid(copiedUpTo);
    return result;
}

QString keepingGroups(const QRegularExpressionMatch &match, int lastKept)
{
    QString kept;
    for (int group = 1; group <= lastKept; ++group)
        kept += match.captured(group);
    return kept + masked;
}

qsizetype digitCount(QStringView text)
{
    return std::count_if(text.begin(), text.end(),
                         [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
}

// Seven digits or more, as the rule for unbroken runs; at most the fifteen of an international
// number.
QString maskedPhone(const QRegularExpressionMatch &match)
{
    const QString run = match.captured(0);
    const qsizetype digits = digitCount(run);
    return digits >= 7 && digits <= 15 ? masked : run;
}

} // namespace

QString maskSecrets(const QString &text)
{
    if (text.isEmpty())
        return text;
    QString result = replaceEach(text, credentialPattern(), [](const QRegularExpressionMatch &m) {
        return keepingGroups(m, 3);
    });
    result = replaceEach(result, authHeaderPattern(),
                         [](const QRegularExpressionMatch &m) { return keepingGroups(m, 2); });
    result = replaceEach(result, bearerPattern(),
                         [](const QRegularExpressionMatch &m) { return keepingGroups(m, 2); });
    result = replaceEach(result, sipUserPattern(), [](const QRegularExpressionMatch &m) {
        return m.captured(1) + masked + QLatin1Char('@');
    });
    result.replace(longDigitsPattern(), masked);
    return replaceEach(result, groupedPhonePattern(), maskedPhone);
}

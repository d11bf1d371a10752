#pragma once

#include <QRegularExpression>
#include <QString>

// White space as the rules of user input mean it: every Unicode White_Space character
// (U+3000 and the other wide blanks included), written out so that no regular-expression mode
// changes what matches.
namespace WhiteSpace {

// The members of a regular-expression character class, without the brackets.
inline QString classMembers()
{
    return QStringLiteral("\\x{09}-\\x{0D}\\x{20}\\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}"
                          "\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}");
}

// The text without any of its white space.
inline QString removeAll(const QString &text)
{
    static const QRegularExpression runs(QLatin1Char('[') + classMembers() + QStringLiteral("]+"));
    QString result = text;
    return result.remove(runs);
}

} // namespace WhiteSpace

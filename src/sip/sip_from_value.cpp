#include "sip/sip_from_value.h"

#include <QRegularExpression>

namespace {

// Calls `visit` with the index of each character outside quoted strings until it answers
// true. Inside quotes a backslash escapes the next character. False when a quote never closes.
template<typename Visit>
bool visitOutsideQuotes(const QString &text, Visit &&visit)
{
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted && c == QLatin1Char('\\'))
            ++i;
        else if (c == QLatin1Char('"'))
            quoted = !quoted;
        else if (!quoted && visit(i))
            return true;
    }
    return !quoted;
}

// The first "<" that is not inside a quoted display name (as in "<b>x</b>" <sip:1@h> or
// "a\"b<c" <sip:1@h>), or -1.
qsizetype uriBracket(const QString &text)
{
    qsizetype bracket = -1;
    visitOutsideQuotes(text, [&](qsizetype i) {
        if (text.at(i) != QLatin1Char('<'))
            return false;
        bracket = i;
        return true;
    });
    return bracket;
}

// The text without its quoted parts; the whole text when a quote is never closed (then
// nothing in it is a display name).
QString outsideQuotes(const QString &text)
{
    QString outside;
    const bool closed = visitOutsideQuotes(text, [&](qsizetype i) {
        outside.append(text.at(i));
        return false;
    });
    return closed ? outside : text;
}

// A quoted display name's content: escaped characters stand for themselves.
QString unescaped(const QString &quoted)
{
    QString text;
    for (qsizetype i = 0; i < quoted.size(); ++i) {
        if (quoted.at(i) == QLatin1Char('\\') && i + 1 < quoted.size())
            ++i;
        text.append(quoted.at(i));
    }
    return text;
}

// The caller's address: the URI between the angle brackets, else the value outside quotes.
QString addressPart(const QString &from)
{
    const qsizetype bracket = uriBracket(from);
    if (bracket < 0)
        return outsideQuotes(from);
    const qsizetype end = from.indexOf(QLatin1Char('>'), bracket + 1);
    return from.mid(bracket + 1, end < 0 ? -1 : end - bracket - 1);
}

bool isBidiControl(char32_t c)
{
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E)
            || (c >= 0x2066 && c <= 0x2069);
}

// Code points that draw nothing although their category would let them be seen.
bool drawsNothing(char32_t c)
{
    return c == 0x00AD || c == 0x034F || c == 0x115F || c == 0x1160 || c == 0x17B4 || c == 0x17B5
            || (c >= 0x180B && c <= 0x180F) || (c >= 0x200B && c <= 0x200F)
            || (c >= 0x2060 && c <= 0x206F) || c == 0x2800 || c == 0x3164
            || (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF || c == 0xFFA0
            || (c >= 0xFFF0 && c <= 0xFFF8) || (c >= 0x1BCA0 && c <= 0x1BCA3)
            || (c >= 0x1D173 && c <= 0x1D17A) || (c >= 0xE0000 && c <= 0xE0FFF);
}

} // namespace

QString extractNumberFromSipFrom(const QString &from)
{
    // Unicode properties, so that \s also stops the user part at any Unicode blank.
    static const QRegularExpression userPart(QStringLiteral(R"(sips?:([^@>;\s]+)@)"),
                                             QRegularExpression::UseUnicodePropertiesOption);
    const QString address = addressPart(from);
    const QRegularExpressionMatch match = userPart.match(address);
    if (match.hasMatch() && !match.captured(1).isEmpty())
        return match.captured(1);
    QString bare = uriBracket(from) < 0 ? from : address;
    bare.remove(QLatin1Char('"')).remove(QLatin1Char('<')).remove(QLatin1Char('>'));
    return bare.trimmed();
}

QString displayNameFromSipFrom(const QString &from)
{
    QString text = from.trimmed();
    if (text.startsWith(QLatin1String("from:"), Qt::CaseInsensitive))
        text = text.mid(5).trimmed();
    const qsizetype bracket = uriBracket(text);
    if (bracket > 0) {
        QString name = text.left(bracket).trimmed();
        if (name.size() >= 2 && name.startsWith(QLatin1Char('"'))
            && name.endsWith(QLatin1Char('"')))
            name = unescaped(name.mid(1, name.size() - 2)).trimmed();
        if (!name.isEmpty())
            return name;
    }
    return extractNumberFromSipFrom(from);
}

QString callerTextForDisplay(const QString &text)
{
    QString shown;
    shown.reserve(text.size());
    for (const char32_t c : text.toUcs4()) {
        const QChar::Category category = QChar::category(c);
        if (isBidiControl(c) || category == QChar::Other_Control
            || category == QChar::Separator_Line || category == QChar::Separator_Paragraph)
            continue;
        shown.append(QString::fromUcs4(&c, 1));
    }
    return shown;
}

bool hasVisibleText(const QString &text)
{
    for (const char32_t c : text.toUcs4()) {
        switch (QChar::category(c)) {
        case QChar::Separator_Space:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Other_Surrogate:
        case QChar::Mark_NonSpacing:
        case QChar::Mark_Enclosing:
            continue;
        default:
            if (!drawsNothing(c))
                return true;
        }
    }
    return false;
}

QString callerNameFromSipFrom(const QString &from)
{
    const QString name = callerTextForDisplay(displayNameFromSipFrom(from));
    if (hasVisibleText(name))
        return name;
    const QString number = callerTextForDisplay(extractNumberFromSipFrom(from));
    if (hasVisibleText(number))
        return number;
    return QStringLiteral("不明");
}

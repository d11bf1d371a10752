#include "sip/sip_from_value.h"

#include <QRegularExpression>

QString extractNumberFromSipFrom(const QString &from)
{
    // Unicode properties, so that \s also stops the user part at any Unicode blank.
    static const QRegularExpression userPart(QStringLiteral(R"(sips?:([^@>;\s]+)@)"),
                                             QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch match = userPart.match(from);
    if (match.hasMatch() && !match.captured(1).isEmpty())
        return match.captured(1);
    QString bare = from;
    bare.remove(QLatin1Char('"')).remove(QLatin1Char('<')).remove(QLatin1Char('>'));
    return bare.trimmed();
}

namespace {

// The first "<" that is not inside a quoted display name ("\"<b>x</b>\" <sip:1@h>"), or -1.
qsizetype uriBracket(const QString &text)
{
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('"'))
            quoted = !quoted;
        else if (text.at(i) == QLatin1Char('<') && !quoted)
            return i;
    }
    return -1;
}

} // namespace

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
            name = name.mid(1, name.size() - 2).trimmed();
        if (!name.isEmpty())
            return name;
    }
    return extractNumberFromSipFrom(from);
}

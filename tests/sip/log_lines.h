#pragma once

#include "support/log_capture.h"

#include <QRegularExpression>
#include <QStringList>

// The messages of a captured log, one per entry, in order (time stamp and tag removed).
inline QStringList logMessages(const LogCapture &capture)
{
    static const QRegularExpression entry(QStringLiteral("^\\S+ \\[TamselSIP\\] (.*)$"));
    QStringList messages;
    for (const QString &line : capture.text().split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = entry.match(line);
        if (match.hasMatch())
            messages.append(match.captured(1));
    }
    return messages;
}

#pragma once

#include "utils/debug_logger.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Points the process-wide logger at a fresh folder of its own and reads back what was written.
class LogCapture
{
public:
    LogCapture() { DebugLogger::instance().initAt(_dir.path()); }
    ~LogCapture() { DebugLogger::instance().waitForPendingWrites(); }

    QString path() const { return _dir.path(); }

    // Everything written so far, after the pending writes.
    QString text() const
    {
        DebugLogger::instance().waitForPendingWrites();
        QFile file(_dir.path() + QStringLiteral("/tamsel_sip.log"));
        if (!file.open(QIODevice::ReadOnly))
            return QString();
        return QString::fromUtf8(file.readAll());
    }

    bool contains(const QString &needle) const { return text().contains(needle); }
    int count(const QString &needle) const { return text().count(needle); }

    // The messages written so far, one per entry, in order (time stamp and app tag removed).
    QStringList messages() const
    {
        static const QRegularExpression entry(QStringLiteral("^\\S+ \\[TamselSIP\\] (.*)$"));
        QStringList found;
        for (const QString &line : text().split(QLatin1Char('\n'))) {
            const QRegularExpressionMatch match = entry.match(line);
            if (match.hasMatch())
                found.append(match.captured(1));
        }
        return found;
    }

    // The messages that start with "[<tag>] ", that prefix removed.
    QStringList messages(const QString &tag) const
    {
        const QString prefix = QLatin1Char('[') + tag + QStringLiteral("] ");
        QStringList tagged;
        for (const QString &message : messages()) {
            if (message.startsWith(prefix))
                tagged.append(message.mid(prefix.size()));
        }
        return tagged;
    }

private:
    QTemporaryDir _dir;
};

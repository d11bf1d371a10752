#pragma once

#include "utils/debug_logger.h"

#include <QDir>
#include <QFile>
#include <QString>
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

private:
    QTemporaryDir _dir;
};

#pragma once

#include <QDateTime>
#include <QFile>
#include <QString>

#include <optional>

// A file the app cannot read is kept aside, never deleted and never written over: beside it,
// under its own name followed by ".unreadable-" and the time (yyyyMMdd-HHmmss-zzz), so that
// several kept over time stay apart and sort in order.
namespace UnreadableFile {

// Where the unreadable `path` is kept, now; `suffix` follows the time (".json" for a copy
// that should open as one).
inline QString asidePath(const QString &path, const QString &suffix = QString())
{
    return path + QStringLiteral(".unreadable-")
            + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz")) + suffix;
}

// Moves the unreadable file aside: its new path, or nothing when it could not be moved (it is
// then still in its place).
inline std::optional<QString> moveAside(const QString &path)
{
    const QString aside = asidePath(path);
    if (!QFile::rename(path, aside))
        return std::nullopt;
    return aside;
}

} // namespace UnreadableFile

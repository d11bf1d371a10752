#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <stdexcept>

// A download could not be stored: its name has no usable file name, or the file could not be
// written. The text is fit for the user.
class DownloadError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The user's private folder of downloaded files (owner-only, mode 0700, under the cache
// folder) and the one way a download gets into it. A download never lands outside the folder
// and never replaces a file that holds something else.
class DownloadFolder
{
public:
    // The folder, created when missing and limited to its owner each time it is used. Throws
    // DownloadError when it cannot be made private (or is a symbolic link).
    static QString path();
    // The plain file name a download is stored under: what follows the last "/" or "\",
    // control characters replaced by "_". None when that is empty (a name ending in "/"),
    // "." or "..".
    static std::optional<QString> safeBaseName(const QString &name);
    // Stores the bytes under the safe base name of `name` and answers the file's path. A file
    // of that name holding the same bytes is reused; one holding anything else stays as it is
    // and the download goes to "<stem> (2).<ext>", "<stem> (3).<ext>" and so on. Throws
    // DownloadError for a name without a safe base name and when nothing could be written.
    static QString save(const QString &name, const QByteArray &bytes);
};

/*
 * Saves downloaded bytes into an owner-only downloads folder under the cache location: the name is
 * cut to its last path component, and a taken name is numbered unless it already holds the same
 * bytes, in which case that file is returned.
 */
#include "utils/download_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

constexpr int maxCandidates = 1000;
const char *unusableNameText = "ファイル名を使えません";
const char *unwritableText = "ファイルを保存できませんでした";

bool isSeparator(QChar c)
{
    // Both slash kinds count on every platform, so a name with either kind of path keeps only what
    // follows the last one.
    return c == QLatin1Char('/') || c == QLatin1Char('\\');
}

// "<stem> (n).<ext>", the extension being what follows the last dot that is not the first
// character.
QString numbered(const QString &baseName, int n)
{
    const qsizetype dot = baseName.lastIndexOf(QLatin1Char('.'));
    const QString suffix = QStringLiteral(" (%1)").arg(n);
    // No dot, or only a leading one: "notes" gives "notes (2)" and ".env" gives ".env (2)", while
    // "a.tar.gz" gives "a.tar (2).gz".
    if (dot <= 0)
        return baseName + suffix;
    return baseName.left(dot) + suffix + baseName.mid(dot);
}

bool holdsSameBytes(const QString &filePath, const QByteArray &bytes)
{
    const QFileInfo info(filePath);
    if (info.isSymLink() || !info.isFile() || info.size() != bytes.size())
        return false;
    QFile file(filePath);
    return file.open(QIODevice::ReadOnly) && file.readAll() == bytes;
}

// Creates the file only when no file of that name exists (never through a symbolic link) and
// writes the bytes; false when the name was taken meanwhile.
bool writeNew(const QString &filePath, const QByteArray &bytes)
{
    QFile file(filePath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        // The name counts as taken also for a dangling symbolic link, which exists() does not see.
        if (QFileInfo(filePath).exists() || QFileInfo(filePath).isSymLink())
            return false;
        throw DownloadError(unwritableText);
    }
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        file.close();
        // A partly written file is removed before the error is thrown.
        file.remove();
        throw DownloadError(unwritableText);
    }
    return true;
}

} // namespace

QString DownloadFolder::path()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation)
            + QStringLiteral("/downloads");
    if (QFileInfo(folder).isSymLink() || !QDir().mkpath(folder))
        throw DownloadError(unwritableText);
    const QFileDevice::Permissions ownerOnly =
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    // Permissions are set on each call, even for a folder that already existed.
    if (!QFile::setPermissions(folder, ownerOnly))
        throw DownloadError(unwritableText);
    return folder;
}

std::optional<QString> DownloadFolder::safeBaseName(const QString &name)
{
    qsizetype start = name.size();
    // For example, "a/b\\c.txt" keeps "c.txt", while "dir/" keeps nothing and is refused.
    while (start > 0 && !isSeparator(name.at(start - 1)))
        --start;
    QString base = name.mid(start);
    for (QChar &c : base) {
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char('_');
    }
    if (base.isEmpty() || base == QLatin1String(".") || base == QLatin1String(".."))
        return std::nullopt;
    return base;
}

QString DownloadFolder::save(const QString &name, const QByteArray &bytes)
{
    const std::optional<QString> baseName = safeBaseName(name);
    if (!baseName)
        throw DownloadError(unusableNameText);
    const QDir folder(path());
    for (int n = 1; n <= maxCandidates; ++n) {
        const QString candidate = folder.filePath(n == 1 ? *baseName : numbered(*baseName, n));
        // Saving the same bytes twice returns the first file instead of writing a numbered copy.
        if (holdsSameBytes(candidate, bytes))
            return candidate;
        if (writeNew(candidate, bytes))
            return candidate;
    }
    // Reached only after all 1000 candidate names are taken by other contents.
    throw DownloadError(unwritableText);
}

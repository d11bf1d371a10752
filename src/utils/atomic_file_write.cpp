/*
 * Writes bytes through a QSaveFile and checks the open, the permissions, the written count and the
 * flush in turn. At the first failure it cancels the save and throws FileWriteError, so the old
 * file stays in place.
 */
#include "utils/atomic_file_write.h"

#include <QSaveFile>

void writeFileAtomically(const QString &path, const QByteArray &bytes,
                         QFileDevice::Permissions permissions, const FileWriter &writer)
{
    QSaveFile file(path);
    const auto fail = [&file, &path](const QString &reason) {
        file.cancelWriting();
        throw FileWriteError(QStringLiteral("cannot write %1: %2").arg(path, reason));
    };
    if (!file.open(QIODevice::WriteOnly))
        fail(file.errorString());
    // Set before any byte goes in, so that the content is never readable by others.
    if (!file.setPermissions(permissions))
        fail(file.errorString());
    // A writer, when given, replaces the direct write. A short count with no file error is
    // reported as, for example, "3 of 10 bytes written".
    const qint64 written = writer ? writer(file, bytes) : file.write(bytes);
    if (written != bytes.size()) {
        const QString reason = file.error() != QFileDevice::NoError
                ? file.errorString()
                : QStringLiteral("%1 of %2 bytes written").arg(written).arg(bytes.size());
        fail(reason);
    }
    if (!file.flush() || file.error() != QFileDevice::NoError)
        fail(file.errorString());
    // The commit comes last, and its failure is thrown with the file's own error text.
    if (!file.commit())
        throw FileWriteError(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
}

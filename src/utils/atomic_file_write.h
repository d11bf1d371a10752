#pragma once

#include "utils/internal_error.h"

#include <QByteArray>
#include <QFileDevice>
#include <QString>

#include <functional>

class QSaveFile;

// A file that could not be replaced; the file keeps what it held.
class FileWriteError : public InternalError
{
public:
    using InternalError::InternalError;
};

// Puts the bytes into the open save file and answers how many it took, -1 on failure, as
// QIODevice::write does. Tests pass one that fails like a full disk.
using FileWriter = std::function<qint64(QSaveFile &file, const QByteArray &bytes)>;

// Replaces the file at `path` with `bytes` in one step, with the given permissions. Every write
// and the flush are checked before the commit, and a failure cancels the save: a full disk
// never leaves an empty or cut file in place of the old one (QSaveFile alone renames a file
// whose buffered write failed). Throws FileWriteError with the reason.
void writeFileAtomically(const QString &path, const QByteArray &bytes,
                         QFileDevice::Permissions permissions, const FileWriter &writer = {});

// Owner read and write only (0600).
constexpr QFileDevice::Permissions ownerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

#pragma once

#include "utils/atomic_file_write.h"
#include "utils/internal_error.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

// A write to the preferences file failed; the value in memory is left as it was before.
class PreferencesError : public InternalError
{
public:
    using InternalError::InternalError;
};

// The key-value preferences: one JSON object in "preferences.json" under the application data
// folder, owner-only, written atomically on each change: a write that fails (a full disk, a
// folder that is not writable) leaves the file as it was and throws. A file that cannot be
// parsed, an empty or cut one included, is moved aside with a timestamp (never overwritten) and
// the store starts empty; the temporary files of a write that a kill cut short are removed at
// opening. Reads of a missing key, or of a key holding another type, answer nothing so that
// callers apply their own default.
class PreferencesStore
{
public:
    // Why the store could not be opened.
    enum class Problem { none, noDataFolder, folderNotWritable, fileNotReadable, fileNotMovable };

    struct OpenResult
    {
        bool ok = false;
        Problem problem = Problem::none;
        QString location;       // the folder or file of the problem
        QString error;          // the problem in the words of the log
        QString movedAsidePath; // where an unreadable file was put, when one was found
    };

    static constexpr const char *fileName = "preferences.json";

    static OpenResult open();
    static OpenResult openAt(const QString &filePath);
    static bool isOpen();
    static QString filePath();

    static std::optional<bool> getBool(const QString &key);
    static std::optional<qint64> getInt(const QString &key);
    static std::optional<double> getDouble(const QString &key);
    static std::optional<QString> getString(const QString &key);
    static std::optional<QStringList> getStringList(const QString &key);
    // The value held under the key, whatever its type; undefined when the key is missing.
    static QJsonValue value(const QString &key);
    static bool contains(const QString &key);
    static QStringList keys();

    // Each setter stores at once and throws PreferencesError when the file cannot be written.
    static void setBool(const QString &key, bool value);
    static void setInt(const QString &key, qint64 value);
    static void setDouble(const QString &key, double value);
    static void setString(const QString &key, const QString &value);
    static void setStringList(const QString &key, const QStringList &value);
    static void remove(const QString &key);
    // Store the value, or remove the key when there is none.
    static void setOrRemoveBool(const QString &key, std::optional<bool> value);
    static void setOrRemoveInt(const QString &key, std::optional<qint64> value);
    static void setOrRemoveString(const QString &key, const std::optional<QString> &value);
    // Stores every value and removes every listed key in one write: the file holds either all
    // of these changes or none of them.
    static void setValues(const QJsonObject &values, const QStringList &removedKeys = {});

    // Every write of the file goes through `writer` (tests make it fail as a full disk does);
    // an empty one restores the plain write.
    static void setWriteHook(FileWriter writer);

private:
    static void _set(const QString &key, const QJsonValue &value);
    static void _save(const QJsonObject &values);
    static void _ensureOpen();
};

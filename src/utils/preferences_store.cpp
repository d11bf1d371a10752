/*
 * Keeps the application's preferences as one JSON object held in memory and mirrored whole in a
 * file, shared by every static method through a single State. openAt creates the folder, removes
 * temporary files that cut writes left, reads the file or moves an unreadable one aside, and only
 * then marks the store open; every getter and setter opens it on first use. Getters give nullopt
 * when a key is absent or holds another JSON type. Each change builds the next object, writes it
 * whole, and replaces the values in memory only after the write succeeds, so a failed write throws
 * PreferencesError and memory still matches the file.
 */
#include "utils/preferences_store.h"

#include "utils/debug_logger.h"
#include "utils/json_fields.h"
#include "utils/unreadable_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {

// Whether the store is open, its file path, and the values last read or written; created on first
// call to state().
struct State
{
    bool open = false;
    QString path;
    QJsonObject values;
};

State &state()
{
    static State s;
    return s;
}

// Set through setWriteHook and passed to every atomic write of the file.
FileWriter &writeHook()
{
    static FileWriter hook;
    return hook;
}

// A write cut short by a kill leaves its temporary file ("preferences.json.XXXXXX") behind.
void removeLeftoverTemporaryFiles(const QFileInfo &info)
{
    // For "preferences.json" this matches "preferences.json.a1B2c3" but not
    // "preferences.json.bak", which has three characters after the dot instead of six.
    const QRegularExpression leftover(QLatin1Char('^') + QRegularExpression::escape(info.fileName())
                                      + QStringLiteral("\\.[A-Za-z0-9]{6}$"));
    const QDir folder = info.absoluteDir();
    for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden)) {
        if (leftover.match(name).hasMatch())
            QFile::remove(folder.filePath(name));
    }
}

} // namespace

PreferencesStore::OpenResult PreferencesStore::open()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // With no data folder the store stays closed and nothing is created.
    if (base.isEmpty()) {
        OpenResult result;
        result.problem = Problem::noDataFolder;
        result.error = QStringLiteral("no application data folder");
        return result;
    }
    return openAt(base + QLatin1Char('/') + QLatin1String(fileName));
}

PreferencesStore::OpenResult PreferencesStore::openAt(const QString &filePath)
{
    State &s = state();
    // Reset first, so that a failed open leaves the store closed and empty even after an earlier
    // open succeeded.
    s = State{};
    OpenResult result;
    const QFileInfo info(filePath);
    const QString folder = QDir::toNativeSeparators(info.absolutePath());
    const auto fail = [&result](Problem problem, const QString &location, const QString &error) {
        result.problem = problem;
        result.location = location;
        result.error = error;
        return result;
    };
    // Every change rewrites the file, so the folder must exist and be writable before anything is
    // read.
    if (!QDir().mkpath(info.absolutePath()))
        return fail(Problem::folderNotWritable, folder,
                    QStringLiteral("cannot create %1").arg(folder));
    if (!QFileInfo(info.absolutePath()).isWritable())
        return fail(Problem::folderNotWritable, folder,
                    QStringLiteral("%1 is not writable").arg(folder));
    removeLeftoverTemporaryFiles(info);
    QJsonObject values;
    if (info.exists()) {
        QFile file(filePath);
        if (!file.open(QIODevice::ReadOnly))
            return fail(Problem::fileNotReadable, filePath,
                        QStringLiteral("cannot read %1: %2").arg(filePath, file.errorString()));
        const QByteArray bytes = file.readAll();
        file.close();
        QJsonParseError parseError{};
        const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
        // Only a JSON object is a store: a parse error, an empty file or a top-level array all
        // count as unreadable.
        if (parseError.error == QJsonParseError::NoError && document.isObject()) {
            values = document.object();
            // Files of earlier versions were readable by everyone.
            QFile::setPermissions(filePath, ownerOnlyFile);
        } else {
            // An empty file is no store either: a write that failed left it.
            const std::optional<QString> aside = UnreadableFile::moveAside(filePath);
            // When moving the file aside fails, the store stays closed rather than starting empty
            // and overwriting it on the first write; when it succeeds, the store starts empty and
            // the caller learns where the old file went.
            if (!aside)
                return fail(Problem::fileNotMovable, filePath,
                            QStringLiteral("unreadable %1 could not be moved aside").arg(filePath));
            result.movedAsidePath = *aside;
        }
    }
    s.open = true;
    s.path = filePath;
    s.values = values;
    result.ok = true;
    return result;
}

bool PreferencesStore::isOpen()
{
    return state().open;
}

QString PreferencesStore::filePath()
{
    return state().path;
}

void PreferencesStore::_ensureOpen()
{
    // The result of open is dropped here: if it fails, the store stays closed, reads find no value
    // and any write throws from _save.
    if (!state().open)
        open();
}

std::optional<bool> PreferencesStore::getBool(const QString &key)
{
    _ensureOpen();
    const QJsonValue value = state().values.value(key);
    if (!value.isBool())
        return std::nullopt;
    return value.toBool();
}

std::optional<qint64> PreferencesStore::getInt(const QString &key)
{
    _ensureOpen();
    const QJsonValue value = state().values.value(key);
    if (!value.isDouble())
        return std::nullopt;
    // A number with no exact 64-bit integer value is logged with 17 significant digits and read as
    // unset.
    const std::optional<qint64> number = JsonFields::exactInteger(value);
    if (!number)
        DebugLogger::instance().log(
                QStringLiteral(
                        "PreferencesStore: \"%1\" は 64 ビットの整数でないため未設定として扱う "
                        "value=%2")
                        .arg(key, QString::number(value.toDouble(), 'g', 17)));
    return number;
}

std::optional<double> PreferencesStore::getDouble(const QString &key)
{
    _ensureOpen();
    const QJsonValue value = state().values.value(key);
    if (!value.isDouble())
        return std::nullopt;
    return value.toDouble();
}

std::optional<QString> PreferencesStore::getString(const QString &key)
{
    _ensureOpen();
    const QJsonValue value = state().values.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

std::optional<QStringList> PreferencesStore::getStringList(const QString &key)
{
    _ensureOpen();
    const QJsonValue value = state().values.value(key);
    if (!value.isArray())
        return std::nullopt;
    QStringList list;
    // One item that is not a string makes the whole list unset, never a partial list.
    for (const QJsonValue &item : value.toArray()) {
        if (!item.isString())
            return std::nullopt;
        list.append(item.toString());
    }
    return list;
}

QJsonValue PreferencesStore::value(const QString &key)
{
    _ensureOpen();
    return state().values.value(key);
}

bool PreferencesStore::contains(const QString &key)
{
    _ensureOpen();
    return state().values.contains(key);
}

QStringList PreferencesStore::keys()
{
    _ensureOpen();
    return state().values.keys();
}

void PreferencesStore::setBool(const QString &key, bool value)
{
    _set(key, value);
}
void PreferencesStore::setInt(const QString &key, qint64 value)
{
    // Stored as an integer, so that a value above 2^53 is written with all its digits.
    _set(key, QJsonValue(value));
}
void PreferencesStore::setDouble(const QString &key, double value)
{
    _set(key, value);
}
void PreferencesStore::setString(const QString &key, const QString &value)
{
    _set(key, value);
}

void PreferencesStore::setStringList(const QString &key, const QStringList &value)
{
    _set(key, QJsonArray::fromStringList(value));
}

void PreferencesStore::remove(const QString &key)
{
    _ensureOpen();
    // Removing a key that is absent writes nothing.
    if (!state().values.contains(key))
        return;
    // The file is written before memory changes, so a throw from _save leaves the values as they
    // were.
    QJsonObject next = state().values;
    next.remove(key);
    _save(next);
    state().values = next;
}

void PreferencesStore::setOrRemoveBool(const QString &key, std::optional<bool> value)
{
    if (value)
        setBool(key, *value);
    else
        remove(key);
}

void PreferencesStore::setOrRemoveInt(const QString &key, std::optional<qint64> value)
{
    if (value)
        setInt(key, *value);
    else
        remove(key);
}

void PreferencesStore::setOrRemoveString(const QString &key, const std::optional<QString> &value)
{
    if (value)
        setString(key, *value);
    else
        remove(key);
}

void PreferencesStore::_set(const QString &key, const QJsonValue &value)
{
    _ensureOpen();
    QJsonObject next = state().values;
    next.insert(key, value);
    _save(next);
    state().values = next;
}

void PreferencesStore::setValues(const QJsonObject &values, const QStringList &removedKeys)
{
    _ensureOpen();
    QJsonObject next = state().values;
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        next.insert(it.key(), it.value());
    for (const QString &key : removedKeys)
        next.remove(key);
    // Skips the write when nothing changed, such as when values equal to the stored ones are set
    // or only absent keys are removed.
    if (next == state().values)
        return;
    _save(next);
    state().values = next;
}

void PreferencesStore::setWriteHook(FileWriter writer)
{
    writeHook() = std::move(writer);
}

void PreferencesStore::_save(const QJsonObject &values)
{
    // A write is refused while closed, so that an empty map is never written over a file that was
    // never read.
    if (!state().open)
        throw PreferencesError("preferences store is not open");
    try {
        writeFileAtomically(state().path, QJsonDocument(values).toJson(QJsonDocument::Indented),
                            ownerOnlyFile, writeHook());
    } catch (const FileWriteError &error) {
        // The writer's error is rethrown as PreferencesError with its message kept, so callers
        // catch one error type for every failed change.
        throw PreferencesError(QStringLiteral("cannot write preferences: ")
                               + QString::fromUtf8(error.what()));
    }
}

// The preferences loader over any file content. A JSON object opens as it is; anything else
// that is not blank is moved aside byte for byte and the store starts empty. Every typed value
// that reads, written back with its setter, reads again the same after a restart, and the
// other keys keep their values.

#include "support/fuzz_input.h"

#include "utils/preferences_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <functional>

namespace {

using FuzzInput::require;

// A folder in memory where there is one: every setter writes the file.
QTemporaryDir &folder()
{
    static QTemporaryDir dir(QFileInfo(QStringLiteral("/dev/shm")).isWritable()
                                     ? QStringLiteral("/dev/shm/tamsel-fuzz-XXXXXX")
                                     : QDir::tempPath() + QStringLiteral("/tamsel-fuzz-XXXXXX"));
    return dir;
}

QString path()
{
    return folder().path() + QStringLiteral("/preferences.json");
}

QJsonObject everything()
{
    QJsonObject values;
    for (const QString &key : PreferencesStore::keys())
        values.insert(key, PreferencesStore::value(key));
    return values;
}

// One typed getter and its setter: when the getter reads the key, the value stored again and
// read after a restart is the same, and no other key changes.
template<typename T>
void checkTyped(const QString &key, const char *type,
                const std::function<std::optional<T>(const QString &)> &get,
                const std::function<void(const QString &, const T &)> &set)
{
    const std::optional<T> value = get(key);
    if (!value)
        return;
    QJsonObject others = everything();
    others.remove(key);
    set(key, *value);
    require(PreferencesStore::openAt(path()).ok, "the written file opens");
    require(get(key) == value, "a typed value reads back as written",
            key + QLatin1Char(' ') + type);
    QJsonObject after = everything();
    after.remove(key);
    require(after == others, "writing one key keeps the others");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    FuzzInput::startApplication(argc, argv);
    require(folder().isValid(), "a folder for the preferences");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray content = FuzzInput::bytes(data, size);
    QDir dir(folder().path());
    for (const QString &name : dir.entryList(QDir::Files))
        dir.remove(name);
    QFile file(path());
    require(file.open(QIODevice::WriteOnly) && file.write(content) == content.size(),
            "the file can be written");
    file.close();

    const PreferencesStore::OpenResult opened = PreferencesStore::openAt(path());
    require(opened.ok, "any content opens", opened.error);
    const std::optional<QJsonObject> object = FuzzInput::object(content);
    if (object) {
        require(opened.movedAsidePath.isEmpty(), "a JSON object is not moved aside");
        require(everything() == *object, "the store holds the file's object");
    } else {
        require(PreferencesStore::keys().isEmpty(), "anything else starts empty");
        require(opened.movedAsidePath.isEmpty() == content.trimmed().isEmpty(),
                "content that is not blank is moved aside");
        if (!opened.movedAsidePath.isEmpty()) {
            QFile aside(opened.movedAsidePath);
            require(aside.open(QIODevice::ReadOnly) && aside.readAll() == content,
                    "the aside copy holds the content byte for byte");
        }
        return 0;
    }

    // A few keys per input: each check writes the file and opens it again.
    const QStringList keys = PreferencesStore::keys().mid(0, 6);
    for (const QString &key : keys) {
        checkTyped<bool>(key, "bool", &PreferencesStore::getBool, &PreferencesStore::setBool);
        checkTyped<qint64>(key, "int", &PreferencesStore::getInt, &PreferencesStore::setInt);
        checkTyped<double>(key, "double", &PreferencesStore::getDouble,
                           &PreferencesStore::setDouble);
        checkTyped<QString>(key, "text", &PreferencesStore::getString,
                            &PreferencesStore::setString);
        checkTyped<QStringList>(key, "list", &PreferencesStore::getStringList,
                                &PreferencesStore::setStringList);
    }
    return 0;
}

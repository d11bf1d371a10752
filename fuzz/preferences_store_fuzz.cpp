// The preferences loader over any file content. A JSON object opens as it is; anything else,
// an empty file included (a failed write leaves one), is moved aside byte for byte and the store
// starts empty. Every typed value
// that reads, written back with its setter, reads again the same after a restart, and the
// other keys keep their values.

#include "support/fuzz_input.h"

#include "utils/preferences_store.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <functional>

namespace {

using FuzzInput::require;

QString path()
{
    return FuzzInput::scratchPath(QStringLiteral("preferences.json"));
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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray content = FuzzInput::bytes(data, size);
    const PreferencesStore::OpenResult opened =
            PreferencesStore::openAt(FuzzInput::preferencesFreshFile(content));
    require(opened.ok, "any content opens", opened.error);
    const std::optional<QJsonObject> object = FuzzInput::object(content);
    if (object) {
        require(opened.movedAsidePath.isEmpty(), "a JSON object is not moved aside");
        require(everything() == *object, "the store holds the file's object");
    } else {
        require(PreferencesStore::keys().isEmpty(), "anything else starts empty");
        require(!opened.movedAsidePath.isEmpty(), "content that is no object is moved aside");
        require(FuzzInput::fileContent(opened.movedAsidePath) == content,
                "the aside copy holds the content byte for byte");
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

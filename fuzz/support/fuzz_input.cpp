/*
 * Shared helpers for the fuzz targets: a scratch folder for the process, a fresh preferences file
 * per input, a conversion from JSON to QVariant maps in which single-key "$" objects tag types
 * JSON lacks, and require, which reports a failed property and aborts. LLVMFuzzerInitialize must
 * run before any input: it saves a copy of stderr for reports, creates the QCoreApplication and
 * checks that the scratch folder exists. The scratch folder and the report descriptor are
 * function-local statics shared by all of these helpers.
 */
#include "support/fuzz_input.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdlib>
#include <functional>
#include <limits>

#include <unistd.h>

namespace FuzzInput {

namespace {
// The console as it was at the start. Runs with -close_fd_mask=2 silence the parsers' log echo
// on stderr; a failed property is still reported here.
int &reportFd()
{
    // Reports go to 2 until LLVMFuzzerInitialize replaces it with a duplicate taken at the start.
    static int fd = 2;
    return fd;
}

QTemporaryDir &scratchFolder()
{
    // Uses the memory-backed /dev/shm when it is writable, otherwise the system temp folder;
    // QTemporaryDir fills in the XXXXXX, and the static keeps one folder for the whole process.
    static QTemporaryDir dir(QFileInfo(QStringLiteral("/dev/shm")).isWritable()
                                     ? QStringLiteral("/dev/shm/tamsel-fuzz-XXXXXX")
                                     : QDir::tempPath() + QStringLiteral("/tamsel-fuzz-XXXXXX"));
    return dir;
}
} // namespace

QString scratchPath(const QString &name)
{
    return scratchFolder().path() + QLatin1Char('/') + name;
}

QString preferencesFreshFile(const QByteArray &content)
{
    QDir dir(scratchFolder().path());
    // Removes every file left by the previous input, moved-aside copies included, so an old copy
    // cannot pass for a new one; subfolders are not touched.
    for (const QString &name : dir.entryList(QDir::Files))
        dir.remove(name);
    const QString path = scratchPath(QStringLiteral("preferences.json"));
    QFile file(path);
    // A short write counts as a failure, as does a failed open.
    require(file.open(QIODevice::WriteOnly) && file.write(content) == content.size(),
            "the preferences file can be written", path);
    return path;
}

QByteArray fileContent(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty, the same as an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::optional<QJsonObject> object(const QByteArray &bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // Both a parse error and a valid document whose top level is not an object give nullopt.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

namespace {

// A whole number narrowed to T when it fits; otherwise the 64-bit value as it is, so that an
// out-of-range number still reaches the parser.
template<typename T>
QVariant narrowed(const QJsonValue &value)
{
    const qint64 number = value.toInteger();
    // Example: $short 40000 is above 32767, so it stays a qint64 40000; $uchar -1 is below 0 and
    // stays -1; $int 7 becomes an int 7. Comparing as quint64 covers qulonglong, whose maximum
    // does not fit a qint64.
    if (number < qint64(std::numeric_limits<T>::min())
        || (number > 0 && quint64(number) > quint64(std::numeric_limits<T>::max())))
        return QVariant(number);
    return QVariant::fromValue(T(number));
}

QVariant tagged(const QString &tag, const QJsonValue &value)
{
    using Reader = std::function<QVariant(const QJsonValue &)>;
    // An unknown tag finds no reader and gives an invalid QVariant.
    static const QHash<QString, Reader> readers = {
            {QStringLiteral("$int"), narrowed<int>},
            {QStringLiteral("$uint"), narrowed<uint>},
            {QStringLiteral("$short"), narrowed<short>},
            {QStringLiteral("$char"), narrowed<signed char>},
            {QStringLiteral("$uchar"), narrowed<uchar>},
            {QStringLiteral("$ulong"), narrowed<qulonglong>},
            {QStringLiteral("$float"),
             [](const QJsonValue &v) { return QVariant(float(v.toDouble())); }},
            {QStringLiteral("$bytes"),
             [](const QJsonValue &v) { return QVariant(v.toString().toUtf8()); }},
            {QStringLiteral("$strings"),
             [](const QJsonValue &v) {
                 QStringList texts;
                 for (const QJsonValue &element : v.toArray())
                     texts.append(element.toString());
                 return QVariant(texts);
             }},
            {QStringLiteral("$hash"),
             [](const QJsonValue &v) {
                 QVariantHash hash;
                 const QJsonObject members = v.toObject();
                 // The members of a $hash are converted recursively, so they may carry tags too.
                 for (auto it = members.begin(); it != members.end(); ++it)
                     hash.insert(it.key(), variant(it.value()));
                 return QVariant(hash);
             }},
            {QStringLiteral("$invalid"), [](const QJsonValue &) { return QVariant(); }},
    };
    const auto reader = readers.constFind(tag);
    return reader == readers.constEnd() ? QVariant() : (*reader)(value);
}

} // namespace

QVariant variant(const QJsonValue &value)
{
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        // Only an object with exactly one key, starting with '$', is a tag: {"$int": 5} becomes an
        // int, while {"$int": 5, "x": 1} becomes a map.
        if (object.size() == 1 && object.begin().key().startsWith(QLatin1Char('$')))
            return tagged(object.begin().key(), object.begin().value());
        return variantMap(object);
    }
    if (value.isArray()) {
        QVariantList list;
        for (const QJsonValue &element : value.toArray())
            list.append(variant(element));
        return list;
    }
    return value.toVariant();
}

QVariantMap variantMap(const QJsonObject &object)
{
    QVariantMap map;
    for (auto it = object.begin(); it != object.end(); ++it)
        map.insert(it.key(), variant(it.value()));
    return map;
}

void require(bool holds, const char *property, const QString &detail)
{
    if (holds)
        return;
    // The report is written with a raw write to the saved descriptor, so it appears even when
    // stderr is closed; std::abort then makes libFuzzer keep the input as a crash.
    const QByteArray report =
            QByteArray("fuzz property failed: ") + property + '\n' + detail.toUtf8() + '\n';
    [[maybe_unused]] const ssize_t written = ::write(reportFd(), report.constData(), report.size());
    std::abort();
}

} // namespace FuzzInput

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    FuzzInput::reportFd() = ::dup(2);
    // The application object is never deleted and lives for the whole run.
    new QCoreApplication(*argc, *argv);
    // The folder is created here, so a run that has no place for its files stops before the first
    // input.
    FuzzInput::require(FuzzInput::scratchFolder().isValid(), "a folder for the run's files");
    return 0;
}

#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <cstddef>
#include <cstdint>
#include <optional>

// What every fuzz target shares: the Qt application the parsers run in, the readers that turn
// the fuzzer's bytes into the values the parsers take, and the check that stops a run when a
// property that must always hold does not.
namespace FuzzInput {

// The QCoreApplication that files, tasks and timers need is created once, in the
// LLVMFuzzerInitialize every target shares (fuzz_input.cpp).

// The path of a file named `name` in the run's own folder, in memory where there is one (the
// stores write their file at every change). An empty folder at every preferencesFreshFile().
QString scratchPath(const QString &name);
// Empties the run's folder and writes the preferences file there with the content; answers its
// path.
QString preferencesFreshFile(const QByteArray &content);
// The file's content; empty when it cannot be read.
QByteArray fileContent(const QString &path);

inline QByteArray bytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

// The JSON object the bytes hold; none for anything else.
std::optional<QJsonObject> object(const QByteArray &bytes);

// A JSON value as the engine channel carries it: JSON's own kinds as QJsonValue::toVariant
// gives them (texts, bools, 64-bit integers, doubles, lists, maps, null), and an object of one
// tagged member for a kind JSON lacks: {"$int": 5}, {"$uint": 5}, {"$short": 5},
// {"$char": 5} (signed char), {"$uchar": 5}, {"$ulong": 5}, {"$float": 2.5},
// {"$bytes": "text"}, {"$strings": ["a", "b"]}, {"$hash": {...}}, {"$invalid": 0}.
QVariant variant(const QJsonValue &value);
QVariantMap variantMap(const QJsonObject &object);

// Stops the run with the property that failed and the detail, so that libFuzzer keeps the
// input that broke it.
void require(bool holds, const char *property, const QString &detail = QString());

} // namespace FuzzInput

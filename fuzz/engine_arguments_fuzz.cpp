// The engine's argument maps: every method's arguments are read by EngineArguments, key by key,
// as the engine reads them. A value is either taken, within the bounds its reader promises, or
// refused with PlatformException("INVALID_ARGUMENT", "<method>: <key> ..."); the values taken,
// sent again as the app sends them, read back the same.

#include "engine_argument_schema.h"
#include "support/fuzz_input.h"

#include "sip/engine/engine_arguments.h"
#include "sip/engine/engine_error_code.h"
#include "sip/engine/engine_vocabulary.h"
#include "sip/engine/platform_exception.h"

#include <QList>

namespace {

using FuzzInput::require;
using namespace EngineArgumentSchema;

// The value a reader took, in the form the app sends it (a choice as its name; an optional text
// that is absent as an invalid QVariant).
QVariant read(const EngineArguments &arguments, const Key &key)
{
    const QString name = QString::fromLatin1(key.name);
    switch (key.reader) {
    case Reader::text:
        return arguments.text(name);
    case Reader::nonEmptyText: {
        const QString text = arguments.nonEmptyText(name);
        require(!text.trimmed().isEmpty(), "a non-empty text holds more than white space");
        return text;
    }
    case Reader::optionalText: {
        const QString text = arguments.optionalText(name);
        require(text.isNull() == !arguments.has(name), "an optional text is null when absent");
        return text.isNull() ? QVariant() : QVariant(text);
    }
    case Reader::integer: {
        const int number = arguments.integer(name, key.lowest, key.highest);
        require(number >= key.lowest && number <= key.highest, "an integer within its bounds",
                QString::number(number));
        return number;
    }
    case Reader::boolean:
        return arguments.boolean(name);
    case Reader::textList:
        return arguments.textList(name);
    case Reader::transport:
        return transportTypeNames.nameOf(arguments.choice(name, transportTypeNames));
    case Reader::keepAlive:
        return keepAliveMethodNames.nameOf(arguments.choice(name, keepAliveMethodNames));
    case Reader::dtmf:
        return dtmfModeNames.nameOf(arguments.choice(name, dtmfModeNames));
    }
    return QVariant();
}

// What each key of the method gave: the value taken, or the refusal's message.
struct Reading
{
    QVariantMap taken;
    QStringList refusals;
};

Reading readAll(const Method &method, const QVariantMap &map)
{
    const QString methodName = QString::fromLatin1(method.name);
    const EngineArguments arguments(methodName, map);
    Reading reading;
    for (const Key &key : method.keys) {
        const QString keyName = QString::fromLatin1(key.name);
        try {
            const QVariant value = read(arguments, key);
            if (value.isValid())
                reading.taken.insert(keyName, value);
        } catch (const PlatformException &refusal) {
            require(refusal.code() == EngineErrorCode::invalidArgument,
                    "a refusal is INVALID_ARGUMENT", refusal.code());
            require(refusal.message().startsWith(methodName + QStringLiteral(": ") + keyName
                                                 + QLatin1Char(' ')),
                    "a refusal names the method and the key", refusal.message());
            reading.refusals << refusal.message();
        }
    }
    return reading;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::optional<QJsonObject> json = FuzzInput::object(FuzzInput::bytes(data, size));
    if (!json)
        return 0;
    const QVariantMap map = FuzzInput::variantMap(*json);
    for (const Method &method : methods()) {
        const Reading first = readAll(method, map);
        const Reading again = readAll(method, first.taken);
        require(again.taken == first.taken, "the values taken, sent again, read back the same",
                QString::fromLatin1(method.name) + QStringLiteral(": ")
                        + again.refusals.join(QLatin1Char('\n')));
    }
    return 0;
}

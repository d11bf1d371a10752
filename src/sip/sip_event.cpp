/*
 * Turns one raw event map from the engine into a typed, shared, immutable SipEvent record. The
 * map's "type" chooses the record, and small readers check and convert each field. The readers
 * treat a missing key like a null value and throw SipEventFormatError when a value has the wrong
 * kind. Engine state words are mapped to the enums through upper-case tables. Unknown types and
 * unknown registration words are logged rather than rejected.
 */
#include "sip/sip_event.h"

#include "utils/debug_logger.h"
#include "utils/variant_number.h"

#include <QMetaType>

namespace {

// map.value gives an invalid QVariant for a missing key, so "absent" covers both a missing key and
// an explicit null.
bool isAbsent(const QVariant &value)
{
    return !value.isValid() || value.isNull();
}

QString kindName(const QVariant &value)
{
    // The type name can be null for an invalid QVariant, which is why the fallback word exists.
    const char *name = value.metaType().name();
    return name ? QString::fromLatin1(name) : QStringLiteral("unknown");
}

// Never returns, so a reader's switch or if can end in this call with no value to return. The
// message names the event type, the key, the expected kind and the actual type name.
[[noreturn]] void wrongKind(const QString &type, const QString &key, const char *expected,
                            const QVariant &value)
{
    throw SipEventFormatError(QStringLiteral("SIP event \"%1\": \"%2\" must be %3, not %4")
                                      .arg(type, key, QLatin1String(expected), kindName(value)));
}

// Readers of one field. A missing key and a null value are alike; a value of another kind is a
// format error.
std::optional<QString> optionalText(const QVariantMap &map, const QString &type, const QString &key)
{
    const QVariant value = map.value(key);
    if (isAbsent(value))
        return std::nullopt;
    // Only a real QString is accepted. A number is not converted to text, so it is a format error.
    if (value.metaType().id() != QMetaType::QString)
        wrongKind(type, key, "a text", value);
    return value.toString();
}

QString text(const QVariantMap &map, const QString &type, const QString &key)
{
    // A missing or null text reads as an empty string, not as an error.
    return optionalText(map, type, key).value_or(QString());
}

// Any number, truncated toward zero to an integer.
int integer(const QVariantMap &map, const QString &type, const QString &key)
{
    const QVariant value = map.value(key);
    // A missing number reads as 0, which the event records treat as "none".
    if (isAbsent(value))
        return 0;
    std::optional<int> number;
    switch (VariantNumber::kindOf(value, true)) {
    case VariantNumber::Kind::integral:
        number = VariantNumber::integralToInt(value);
        break;
    case VariantNumber::Kind::real:
        number = VariantNumber::truncatedToInt(value.toDouble());
        break;
    case VariantNumber::Kind::other:
        // A text or other non-number value is a format error. Since wrongKind never returns,
        // control reaches the check below only from the two number cases.
        wrongKind(type, key, "a number", value);
    }
    // When the conversion gives no value, the key is reported as out of range rather than clamped.
    if (number)
        return *number;
    throw SipEventFormatError(
            QStringLiteral("SIP event \"%1\": \"%2\" is out of range").arg(type, key));
}

bool flag(const QVariantMap &map, const QString &type, const QString &key)
{
    const QVariant value = map.value(key);
    if (isAbsent(value))
        return false;
    // Only a true bool is accepted, so 1 or "true" is a format error. A missing flag reads as
    // false.
    if (value.metaType().id() != QMetaType::Bool)
        wrongKind(type, key, "a bool", value);
    return value.toBool();
}

// The state words of the engine's events (upper case, exact). A word belongs to the
// registration table, the call table or both.
constexpr auto engineRegistrationStates = nameTable<RegistrationState>({
        {RegistrationState::registering, "REGISTERING"},
        {RegistrationState::unregistering, "UNREGISTERING"},
        {RegistrationState::registered, "REGISTERED"},
        {RegistrationState::unregistered, "UNREGISTERED"},
        {RegistrationState::failed, "FAILED"},
});

constexpr auto engineCallStates = nameTable<CallState>({
        {CallState::calling, "CALLING"},
        {CallState::ringing, "RINGING"},
        {CallState::confirmed, "CONFIRMED"},
        {CallState::ended, "ENDED"},
        {CallState::failed, "FAILED"},
});

RegistrationState registrationStateFromEngine(const QString &state)
{
    // "FAILED" is in both tables. Because the registration table is tried first, it maps to
    // RegistrationState::failed here.
    if (const std::optional<RegistrationState> known = engineRegistrationStates.find(state))
        return *known;
    // Call states are known texts that simply carry no registration state.
    if (engineCallStates.find(state))
        return RegistrationState::none;
    // The event is still built, with state none, so an unknown word is visible in the log but does
    // not break the stream.
    DebugLogger::instance().log(QStringLiteral("unknown registration state: \"%1\"").arg(state));
    return RegistrationState::none;
}

CallState callStateFromEngine(const QString &state)
{
    // Unlike the registration mapping, an unrecognised word falls back to none with no log line,
    // registration words included.
    return engineCallStates.fromName(state, CallState::none);
}

} // namespace

QString toString(RegistrationState state)
{
    // The bare name comes from the header's table, so registered gives
    // "RegistrationState.registered".
    return QStringLiteral("RegistrationState.") + registrationStateNames.nameOf(state);
}

QString toString(CallState state)
{
    return QStringLiteral("CallState.") + callStateNames.nameOf(state);
}

std::shared_ptr<const SipEvent> SipEvent::fromMap(const QVariantMap &map)
{
    const QVariant typeValue = map.value(QStringLiteral("type"));
    // A missing type is reported as "missing" and a wrong-kind type by its type name. Either way
    // the map never becomes an event.
    if (isAbsent(typeValue) || typeValue.metaType().id() != QMetaType::QString)
        throw SipEventFormatError(QStringLiteral("SIP event without a text \"type\" (%1)")
                                          .arg(isAbsent(typeValue) ? QStringLiteral("missing")
                                                                   : kindName(typeValue)));
    const QString type = typeValue.toString();

    if (type == QLatin1String("registrationState")) {
        // Fields are read in this order, so when several are malformed the error names the first
        // bad key.
        const QString state = text(map, type, QStringLiteral("state"));
        const QString reason = text(map, type, QStringLiteral("reason"));
        const int code = integer(map, type, QStringLiteral("code"));
        const int status = integer(map, type, QStringLiteral("status"));
        const int retryAfter = integer(map, type, QStringLiteral("retryAfter"));
        auto accountId = optionalText(map, type, QStringLiteral("accountId"));
        // The state is mapped last so that a malformed map writes no state line.
        return std::make_shared<RegistrationStateEvent>(registrationStateFromEngine(state), reason,
                                                        std::move(accountId), code, status,
                                                        retryAfter);
    }
    if (type == QLatin1String("callState")) {
        const QString state = text(map, type, QStringLiteral("state"));
        const QString reason = text(map, type, QStringLiteral("reason"));
        // Although the value is discarded, a non-text accountId still makes the whole call event a
        // format error.
        optionalText(map, type, QStringLiteral("accountId")); // checked, then dropped
        return std::make_shared<CallStateEvent>(callStateFromEngine(state), reason);
    }
    if (type == QLatin1String("incomingCall")) {
        const QString from = text(map, type, QStringLiteral("from"));
        return std::make_shared<IncomingCallEvent>(
                from, optionalText(map, type, QStringLiteral("accountId")));
    }
    if (type == QLatin1String("incomingCallRefused")) {
        const QString from = text(map, type, QStringLiteral("from"));
        const QString reason = text(map, type, QStringLiteral("reason"));
        return std::make_shared<IncomingCallRefusedEvent>(
                from, reason, optionalText(map, type, QStringLiteral("accountId")));
    }
    if (type == QLatin1String("transferStatus")) {
        // A missing code reads as 0, and missing "final" or "gaveUp" flags read as false.
        const int code = integer(map, type, QStringLiteral("code"));
        return std::make_shared<TransferStatusEvent>(code, flag(map, type, QStringLiteral("final")),
                                                     flag(map, type, QStringLiteral("gaveUp")));
    }
    if (type == QLatin1String("log"))
        return std::make_shared<SipLogEvent>(text(map, type, QStringLiteral("message")));

    // An unrecognised type is kept whole as UnknownSipEvent rather than thrown, so a new engine
    // event type cannot stop delivery.
    DebugLogger::instance().log(QStringLiteral("unknown SIP event type: \"%1\"").arg(type));
    return std::make_shared<UnknownSipEvent>(map);
}

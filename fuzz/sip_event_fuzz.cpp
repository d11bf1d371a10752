// The engine's event maps: SipEvent::fromMap takes any map the engine channel delivers. It
// either answers an event of the map's "type" or refuses the map with SipEventFormatError, and
// the event sent again as the engine sends it reads back the same.

#include "support/fuzz_input.h"

#include "sip/sip_event.h"

#include <cmath>

namespace {

using FuzzInput::require;

// Gives the upper-case word the engine uses for a registration state; none has no word and falls
// through to an empty string, which mapOf never puts.
QString engineWord(RegistrationState state)
{
    switch (state) {
    case RegistrationState::registering:
        return QStringLiteral("REGISTERING");
    case RegistrationState::registered:
        return QStringLiteral("REGISTERED");
    case RegistrationState::unregistering:
        return QStringLiteral("UNREGISTERING");
    case RegistrationState::unregistered:
        return QStringLiteral("UNREGISTERED");
    case RegistrationState::failed:
        return QStringLiteral("FAILED");
    case RegistrationState::none:
        break;
    }
    return QString();
}

// The same mapping for call states; none again gives an empty string.
QString engineWord(CallState state)
{
    switch (state) {
    case CallState::calling:
        return QStringLiteral("CALLING");
    case CallState::ringing:
        return QStringLiteral("RINGING");
    case CallState::confirmed:
        return QStringLiteral("CONFIRMED");
    case CallState::ended:
        return QStringLiteral("ENDED");
    case CallState::failed:
        return QStringLiteral("FAILED");
    case CallState::none:
        break;
    }
    return QString();
}

// The map the engine would send for the event: each field under its key, a state in the
// engine's word (none has no word, so no "state").
QVariantMap mapOf(const SipEvent &event)
{
    QVariantMap map;
    const auto put = [&map](const char *key, const QVariant &value) {
        map.insert(QString::fromLatin1(key), value);
    };
    // Each kind's as<T>() is tried in turn, and the first one that answers decides which keys the
    // map gets.
    if (const auto *e = event.as<RegistrationStateEvent>()) {
        put("type", QStringLiteral("registrationState"));
        if (e->state() != RegistrationState::none)
            put("state", engineWord(e->state()));
        put("reason", e->reason());
        // The account id is put only when present, so an absent id stays absent after the round
        // trip.
        if (e->accountId())
            put("accountId", *e->accountId());
        put("code", e->code());
        put("status", e->status());
    } else if (const auto *e = event.as<CallStateEvent>()) {
        put("type", QStringLiteral("callState"));
        if (e->state() != CallState::none)
            put("state", engineWord(e->state()));
        put("reason", e->reason());
    } else if (const auto *e = event.as<IncomingCallEvent>()) {
        put("type", QStringLiteral("incomingCall"));
        put("from", e->from());
        if (e->accountId())
            put("accountId", *e->accountId());
    } else if (const auto *e = event.as<TransferStatusEvent>()) {
        put("type", QStringLiteral("transferStatus"));
        put("code", e->code());
        put("final", e->final());
    } else if (const auto *e = event.as<SipLogEvent>()) {
        put("type", QStringLiteral("log"));
        put("message", e->message());
    } else if (const auto *e = event.as<UnknownSipEvent>()) {
        // An unknown event is sent back as its raw map, so its type and every key go back
        // unchanged.
        map = e->raw();
    }
    return map;
}

// Every field of the event on one line, for comparing two events.
QString describe(const SipEvent &event)
{
    // QVariantMap iterates in key order, so the text does not depend on insertion order.
    const QVariantMap map = mapOf(event);
    QStringList fields{event.typeName()};
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        fields << it.key() + QLatin1Char('=') + it->toString() + QLatin1Char(':')
                        + QString::fromLatin1(it->typeName() ? it->typeName() : "-");
    return fields.join(QLatin1Char(' '));
}

SipEvent::Kind kindOfType(const QString &type)
{
    static const QHash<QString, SipEvent::Kind> kinds = {
            {QStringLiteral("registrationState"), SipEvent::Kind::registrationState},
            {QStringLiteral("callState"), SipEvent::Kind::callState},
            {QStringLiteral("incomingCall"), SipEvent::Kind::incomingCall},
            {QStringLiteral("transferStatus"), SipEvent::Kind::transferStatus},
            {QStringLiteral("log"), SipEvent::Kind::log},
    };
    // Any other type, and a missing one (an invalid QVariant's toString is empty), gives the
    // unknown kind.
    return kinds.value(type, SipEvent::Kind::unknown);
}

// A number under "code" is truncated toward zero; the event carries that integer.
void requireTruncatedCode(const QVariantMap &map, int code)
{
    const QVariant value = map.value(QStringLiteral("code"));
    bool isNumber = false;
    const double number = value.toDouble(&isNumber);
    if (!isNumber || value.typeId() == QMetaType::QString || value.typeId() == QMetaType::Bool
        || value.typeId() == QMetaType::QByteArray)
        return;
    // Example: 404.9 gives code 404, and -3.7 gives -3.
    require(double(code) == std::trunc(number), "code is the number truncated",
            QString::number(number, 'g', 17) + QStringLiteral(" -> ") + QString::number(code));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::optional<QJsonObject> json = FuzzInput::object(FuzzInput::bytes(data, size));
    if (!json)
        return 0;
    const QVariantMap map = FuzzInput::variantMap(*json);
    std::shared_ptr<const SipEvent> event;
    try {
        event = SipEvent::fromMap(map);
    } catch (const SipEventFormatError &error) {
        require(!error.message().isEmpty(), "a refusal says why");
        return 0;
    }
    // Every accepted map must produce an event.
    require(event != nullptr, "an event for a readable map");
    require(event->kind() == kindOfType(map.value(QStringLiteral("type")).toString()),
            "the event is of the map's type", event->typeName());
    if (const auto *e = event->as<TransferStatusEvent>())
        requireTruncatedCode(map, e->code());
    if (const auto *e = event->as<RegistrationStateEvent>())
        requireTruncatedCode(map, e->code());

    // This call is not inside a try, so if the rebuilt map is refused, the exception escapes the
    // entry point and ends the run.
    const std::shared_ptr<const SipEvent> again = SipEvent::fromMap(mapOf(*event));
    require(describe(*again) == describe(*event), "the event sent again reads back the same",
            describe(*event) + QStringLiteral("\n") + describe(*again));
    return 0;
}

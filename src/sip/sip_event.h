#pragma once

#include "utils/internal_error.h"
#include "utils/name_table.h"

#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>
#include <stdexcept>

// State of one registration as the engine reports it. Compared by identity only.
enum class RegistrationState { none, registering, registered, unregistering, unregistered, failed };

// State of the current call as the engine reports it.
enum class CallState { none, calling, ringing, confirmed, ended, failed };

// The bare value names ("registered").
inline constexpr auto registrationStateNames = nameTable<RegistrationState>({
        {RegistrationState::none, "none"},
        {RegistrationState::registering, "registering"},
        {RegistrationState::registered, "registered"},
        {RegistrationState::unregistering, "unregistering"},
        {RegistrationState::unregistered, "unregistered"},
        {RegistrationState::failed, "failed"},
});

inline constexpr auto callStateNames = nameTable<CallState>({
        {CallState::none, "none"},
        {CallState::calling, "calling"},
        {CallState::ringing, "ringing"},
        {CallState::confirmed, "confirmed"},
        {CallState::ended, "ended"},
        {CallState::failed, "failed"},
});

// "RegistrationState." / "CallState." followed by the value name, as log lines show them.
QString toString(RegistrationState state);
QString toString(CallState state);

// An event item that cannot be read: not a map, no text "type", or a value of the wrong kind.
// It reaches stream listeners as an error item, never as an event.
class SipEventFormatError : public InternalError
{
public:
    explicit SipEventFormatError(const QString &message) : InternalError(message), _message(message)
    { }

    const QString &message() const { return _message; }

private:
    QString _message;
};

// One typed event of the engine's event channel. Immutable; shared between listeners.
class SipEvent
{
public:
    enum class Kind {
        registrationState,
        callState,
        incomingCall,
        incomingCallRefused,
        transferStatus,
        log,
        unknown
    };

    virtual ~SipEvent() = default;

    virtual Kind kind() const = 0;
    // The record's type name ("RegistrationStateEvent", ...), as the phone screen logs it.
    virtual QString typeName() const = 0;

    // The record of the event map's "type". Throws SipEventFormatError for a map without a text
    // "type" or with a value of the wrong kind. Logs an unknown type and an unknown registration
    // state.
    static std::shared_ptr<const SipEvent> fromMap(const QVariantMap &map);

    // The event as record T, or null when it is of another kind.
    template<typename T>
    const T *as() const
    {
        return kind() == T::staticKind ? static_cast<const T *>(this) : nullptr;
    }

protected:
    SipEvent() = default;
};

class RegistrationStateEvent final : public SipEvent
{
public:
    static constexpr Kind staticKind = Kind::registrationState;

    RegistrationStateEvent(RegistrationState state, QString reason,
                           std::optional<QString> accountId = std::nullopt, int code = 0,
                           int status = 0, int retryAfter = 0)
        : _state(state),
          _reason(std::move(reason)),
          _accountId(std::move(accountId)),
          _code(code),
          _status(status),
          _retryAfter(retryAfter)
    { }

    Kind kind() const override { return staticKind; }
    QString typeName() const override { return QStringLiteral("RegistrationStateEvent"); }

    RegistrationState state() const { return _state; }
    const QString &reason() const { return _reason; }
    // Set for a secondary account (the id given to registerAccount); none for the primary one.
    const std::optional<QString> &accountId() const { return _accountId; }
    // SIP status code of the last response, 0 when there was none.
    int code() const { return _code; }
    // The engine's own status number, 0 when there is none.
    int status() const { return _status; }
    // Seconds the registrar asked to wait before the next try (its Retry-After), 0 when it
    // asked nothing.
    int retryAfter() const { return _retryAfter; }

private:
    RegistrationState _state;
    QString _reason;
    std::optional<QString> _accountId;
    int _code;
    int _status;
    int _retryAfter;
};

class CallStateEvent final : public SipEvent
{
public:
    static constexpr Kind staticKind = Kind::callState;

    CallStateEvent(CallState state, QString reason) : _state(state), _reason(std::move(reason)) { }

    Kind kind() const override { return staticKind; }
    QString typeName() const override { return QStringLiteral("CallStateEvent"); }

    CallState state() const { return _state; }
    const QString &reason() const { return _reason; }

private:
    CallState _state;
    QString _reason;
};

class IncomingCallEvent final : public SipEvent
{
public:
    static constexpr Kind staticKind = Kind::incomingCall;

    IncomingCallEvent(QString from, std::optional<QString> accountId = std::nullopt)
        : _from(std::move(from)), _accountId(std::move(accountId))
    { }

    Kind kind() const override { return staticKind; }
    QString typeName() const override { return QStringLiteral("IncomingCallEvent"); }

    // The raw SIP From value (display name and URI as the engine gives them).
    const QString &from() const { return _from; }
    // The secondary account the call came in on; none for the primary account.
    const std::optional<QString> &accountId() const { return _accountId; }

private:
    QString _from;
    std::optional<QString> _accountId;
};

// An incoming call that the engine turned away without offering it (the caller heard "busy"
// because another call was up): the user only learns of it from this report.
class IncomingCallRefusedEvent final : public SipEvent
{
public:
    static constexpr Kind staticKind = Kind::incomingCallRefused;

    IncomingCallRefusedEvent(QString from, QString reason,
                             std::optional<QString> accountId = std::nullopt)
        : _from(std::move(from)), _reason(std::move(reason)), _accountId(std::move(accountId))
    { }

    Kind kind() const override { return staticKind; }
    QString typeName() const override { return QStringLiteral("IncomingCallRefusedEvent"); }

    // The raw SIP From value, as for a ringing call.
    const QString &from() const { return _from; }
    // What the caller was answered ("Busy Here").
    const QString &reason() const { return _reason; }
    const std::optional<QString> &accountId() const { return _accountId; }

private:
    QString _from;
    QString _reason;
    std::optional<QString> _accountId;
};

class TransferStatusEvent final : public SipEvent
{
public:
    static constexpr Kind staticKind = Kind::transferStatus;

    TransferStatusEvent(int code, bool isFinal, bool gaveUp = false)
        : _code(code), _final(isFinal), _gaveUp(gaveUp)
    { }

    Kind kind() const override { return staticKind; }
    QString typeName() const override { return QStringLiteral("TransferStatusEvent"); }

    // SIP status code of the progress notification.
    int code() const { return _code; }
    // True on the last notification of the transfer.
    bool final() const { return _final; }
    // The engine waited its time for the far end's word on the transfer and gave up waiting:
    // the call is the user's again, and a final word that still comes is reported as it comes.
    bool gaveUp() const { return _gaveUp; }

private:
    int _code;
    bool _final;
    bool _gaveUp;
};

class SipLogEvent final : public SipEvent
{
public:
    static constexpr Kind staticKind = Kind::log;

    explicit SipLogEvent(QString message) : _message(std::move(message)) { }

    Kind kind() const override { return staticKind; }
    QString typeName() const override { return QStringLiteral("SipLogEvent"); }

    const QString &message() const { return _message; }

private:
    QString _message;
};

class UnknownSipEvent final : public SipEvent
{
public:
    static constexpr Kind staticKind = Kind::unknown;

    explicit UnknownSipEvent(QVariantMap raw) : _raw(std::move(raw)) { }

    Kind kind() const override { return staticKind; }
    QString typeName() const override { return QStringLiteral("UnknownSipEvent"); }

    // The whole event map as the engine sent it.
    const QVariantMap &raw() const { return _raw; }

private:
    QVariantMap _raw;
};

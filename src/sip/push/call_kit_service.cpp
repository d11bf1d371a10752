/*
 * Keeps the call-UI state in one function-local static that only cancelIncoming changes here,
 * resetting it to its defaults after a fold, while the accessors read it back. Incoming pushes are
 * only logged, and call ids map to name-based UUIDs so that a cancel can name its entry without a
 * lookup.
 */
#include "sip/push/call_kit_service.h"

#include "utils/debug_logger.h"

namespace {

struct CallUiState
{
    bool active = false;
    bool answered = false;
    std::optional<QUuid> currentUuid;
};

CallUiState &callUi()
{
    static CallUiState state;
    return state;
}

void log(const QString &message)
{
    DebugLogger::instance().log(QStringLiteral("[CallKit] ") + message);
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString uuidText(const std::optional<QUuid> &uuid)
{
    return uuid ? uuid->toString(QUuid::WithoutBraces) : QStringLiteral("-");
}

// RFC 4122's namespace for URLs.
const QUuid urlNamespace(QStringLiteral("6ba7b811-9dad-11d1-80b4-00c04fd430c8"));

} // namespace

bool CallKitService::isActive()
{
    return callUi().active;
}
bool CallKitService::isAnswered()
{
    return callUi().answered;
}
std::optional<QUuid> CallKitService::currentUuid()
{
    return callUi().currentUuid;
}

// The same call id yields the same UUID every time, so it can be recomputed from a cancel message
// alone.
QUuid CallKitService::uuidForCallId(const QString &callId)
{
    return QUuid::createUuidV5(urlNamespace, callId);
}

void CallKitService::showIncomingFromBackground(const std::optional<IncomingCallPayload> &payload)
{
    log(QStringLiteral("nativeIncoming: ignored (supported=false payload=")
        + (payload ? QStringLiteral("present") : QStringLiteral("null")) + QStringLiteral(")"));
}

QCoro::Task<> CallKitService::cancelIncoming(QString callId)
{
    CallUiState &state = callUi();
    // An empty id falls back to the current call's UUID, which may itself be absent.
    const std::optional<QUuid> uuid =
            callId.isEmpty() ? state.currentUuid : std::optional<QUuid>(uuidForCallId(callId));
    log(QStringLiteral("cancelIncoming: 着信キャンセルを受信 call_id=%1 uuid=%2 currentUuid=%3 "
                       "active=%4 answered=%5 rangForMs=-")
                .arg(callId, uuidText(uuid), uuidText(state.currentUuid), boolText(state.active),
                     boolText(state.answered)));
    // Checked before the UUID, so an answered call is left alone even when its entry is known.
    if (state.answered) {
        log(QStringLiteral("cancelIncoming: 応答済みのため無視（通話は SIP が管理する）"));
        co_return;
    }
    if (!uuid) {
        log(QStringLiteral("cancelIncoming: 畳む対象が無い（uuid 不明・既に終話済み）"));
        co_return;
    }
    // There is no system call UI to end on the desktop; the entry counts as folded.
    log(QStringLiteral("cancelIncoming: CallKit を畳んだ uuid=") + uuidText(uuid));
    // Clears active, answered and currentUuid together.
    state = CallUiState{};
}

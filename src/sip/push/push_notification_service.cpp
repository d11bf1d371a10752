/*
 * Dispatches a push data message by "type": a call offer goes to the call UI as a parsed payload,
 * a cancel folds an entry by call id, "push_disabled" runs the push resume step, and other types
 * do nothing.
 */
#include "sip/push/push_notification_service.h"

#include "sip/push/call_kit_service.h"
#include "sip/push/incoming_call_payload.h"
#include "sip/push/voip_push_service.h"

QCoro::Task<> firebaseMessagingBackgroundHandler(QVariantMap data)
{
    // The push platform needs no initialisation on the desktop.
    const QString type = data.value(QStringLiteral("type")).toString();
    if (type == QLatin1String("sip_call")) {
        CallKitService::showIncomingFromBackground(IncomingCallPayload::parse(data));
    } else if (type == QLatin1String("sip_call_cancel")) {
        const QVariant value = data.value(QStringLiteral("call_id"));
        QString callId;
        // A null call_id leaves the id empty, so the cancel falls back to the current call.
        if (!value.isNull())
            callId = value.toString();
        co_await CallKitService::cancelIncoming(callId);
    } else if (type == QLatin1String("push_disabled")) {
        co_await VoipPushService::onAppResumed();
    }
}

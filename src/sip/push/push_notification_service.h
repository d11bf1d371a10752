#pragma once

#include <QVariantMap>

#include <qcorotask.h>

// The background push handler for data messages ("sip_call", "sip_call_cancel",
// "push_disabled"). It completes the push message contract but stays dormant on the desktop:
// nothing registers it, as there is no push token here.
QCoro::Task<> firebaseMessagingBackgroundHandler(QVariantMap data);

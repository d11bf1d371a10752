#pragma once

#include "support/fake_hub.h"

#include <QJsonObject>
#include <QString>

// The record a hub makes of a pushed SIP account: what the push sent, under `syncId`.
inline QJsonObject pushedAccountRecord(const FakeHub::Request &push, const QString &syncId)
{
    const QJsonObject sent = push.json();
    return QJsonObject{{"sync_id", syncId},
                       {"label", sent.value("label")},
                       {"server", sent.value("server")},
                       {"sip_domain", sent.value("sip_domain")},
                       {"transport", sent.value("transport")},
                       {"updated_at", "2026-03-01T09:00:00Z"},
                       {"credentials",
                        QJsonObject{{"username", sent.value("credentials_username")},
                                    {"password", sent.value("credentials_password")}}}};
}

#pragma once

#include "support/fake_hub.h"

#include <QJsonObject>
#include <QString>

// Where the fake hub answers the fax API.
namespace FaxRoutes {

inline const QString send = QStringLiteral("/api/fax/send");

inline QString sender(qint64 roomId)
{
    return QStringLiteral("/api/fax/rooms/") + QString::number(roomId) + QStringLiteral("/sender");
}

// A room that may send, from 03-1234-5679.
inline FakeHub::Response canSend()
{
    return FakeHub::Response::json(200,
                                   QJsonObject{{"phone_number", "0312345679"}, {"can_send", true}});
}

} // namespace FaxRoutes

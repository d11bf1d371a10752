#pragma once

#include "support/hub_account_fixture.h"
#include "support/pusher_test_server.h"

#include "chat/realtime/reverb_settings.h"
#include "utils/hub_http.h"

#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>

// A realtime test's world: the hub account fixture (fake hub, log, nobody logged in) and a
// Pusher-protocol server that the realtime base URL points at.
struct RealtimeFixture : HubAccountFixture
{
    RealtimeFixture()
    {
        started = server.start();
        HubHttp::setRealtimeBaseUrl(server.baseUrl());
    }

    // The default settings with the test server's application key.
    static ReverbSettings settings()
    {
        ReverbSettings settings = ReverbSettings::defaults();
        settings.appKey = QString::fromLatin1(PusherTestServer::appKey);
        return settings;
    }

    // Settings with a shorter reconnect step and no jitter, so that a schedule shows in less
    // time and exactly.
    static ReverbSettings quickSettings(std::chrono::milliseconds step)
    {
        ReverbSettings quick = settings();
        quick.backoffStep = step;
        quick.jitterLimit = std::chrono::milliseconds(0);
        return quick;
    }

    // The hub's next answer signs `channel` for the socket of server connection `connection`.
    void signNext(int connection, const QString &channel)
    {
        const QString auth =
                PusherTestServer::sign(PusherTestServer::socketIdFor(connection), channel);
        hub.enqueue("POST", "/api/broadcasting/auth",
                    FakeHub::Response::json(200, QJsonObject{{"auth", auth}}));
    }

    // The "event" of each frame a spy on ReverbService::messages caught, in order.
    static QStringList eventsOf(const QSignalSpy &spy)
    {
        QStringList events;
        for (const QList<QVariant> &arguments : spy)
            events.append(arguments.at(0).toJsonObject().value("event").toString());
        return events;
    }

    // The delays of the reconnect log lines, in order.
    QList<int> reconnectDelays() const
    {
        static const QRegularExpression line(
                QStringLiteral("^ReverbService: WebSocket 切断、再接続を (\\d+)ms 後に試行 "
                               "\\(retry=\\d+\\)$"));
        QList<int> delays;
        for (const QString &message : log.messages()) {
            const QRegularExpressionMatch match = line.match(message);
            if (match.hasMatch())
                delays.append(match.captured(1).toInt());
        }
        return delays;
    }

    PusherTestServer server;
    bool started = false;
};

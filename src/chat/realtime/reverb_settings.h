#pragma once

#include <QString>
#include <QUrl>

#include <chrono>

// Where a realtime client connects and how long it waits: the server, the application key, and
// the handshake limit and reconnect delays (tests shorten the times).
struct ReverbSettings
{
    QString appKey;
    QString client;
    QString host;
    int port = 443;
    bool secure = true;
    // A path the server is mounted under ("" for the root), without a trailing slash.
    QString basePath;

    // How long the handshake may take after the socket is opened.
    std::chrono::milliseconds handshakeTimeout{10'000};
    // One step of the reconnect schedule: the delays are 1, 2, 4, 8, 16 and 30 steps.
    std::chrono::milliseconds backoffStep{1'000};
    // Each reconnect delay gets a random 0 to jitterLimit - 1 ms more (none when 0).
    std::chrono::milliseconds jitterLimit{1'000};
    // The silence after which the client pings the server, when the handshake names none (the
    // server's "activity_timeout" takes its place).
    std::chrono::milliseconds activityTimeout{120'000};
    // How long a ping may wait for any frame before the connection counts as dead.
    std::chrono::milliseconds pongTimeout{30'000};

    // The build's application key and client identifier, on the realtime base URL
    // (TAMSEL_REALTIME_URL, otherwise "wss://" followed by the hub host).
    static ReverbSettings defaults();
    // The server of a base URL: "ws" or "wss", host, port (80 or 443 when none is given) and
    // path; the other values as in defaults().
    static ReverbSettings forBaseUrl(const QString &baseUrl);

    // "wss://<host>:<port>/app/<key>?protocol=7&client=<client>&version=1.0" ("ws" when not
    // secure, the base path before "/app").
    QUrl connectUrl() const;
    // "<host>:<port>", as the log lines name the server.
    QString endpoint() const;
};

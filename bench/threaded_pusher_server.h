#pragma once

#include "support/pusher_test_server.h"

#include "chat/realtime/reverb_settings.h"

#include <QMetaObject>
#include <QThread>

// The Pusher-protocol test server on a thread of its own, so that writing frames costs the
// measured UI thread nothing; stopped and deleted on that thread when this goes.
class ThreadedPusherServer
{
public:
    ThreadedPusherServer() : _server(new PusherTestServer)
    {
        _thread.start();
        _server->moveToThread(&_thread);
        run([this] {
            _started = _server->start();
            _baseUrl = _server->baseUrl();
        });
    }

    ~ThreadedPusherServer()
    {
        run([this] { delete _server; });
        _thread.quit();
        _thread.wait();
    }

    ThreadedPusherServer(const ThreadedPusherServer &) = delete;
    ThreadedPusherServer &operator=(const ThreadedPusherServer &) = delete;

    bool started() const { return _started; }
    PusherTestServer *server() const { return _server; }

    // Client settings for this server, with the test server's application key.
    ReverbSettings settings() const
    {
        ReverbSettings settings = ReverbSettings::forBaseUrl(_baseUrl);
        settings.appKey = QString::fromLatin1(PusherTestServer::appKey);
        return settings;
    }

    // Runs `work` on the server's thread and waits for it.
    template<typename Work>
    void run(Work work) const
    {
        QMetaObject::invokeMethod(_server, work, Qt::BlockingQueuedConnection);
    }

private:
    QThread _thread;
    PusherTestServer *_server;
    bool _started = false;
    QString _baseUrl;
};

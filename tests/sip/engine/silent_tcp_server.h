#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QtGlobal>

#include <vector>

// A TCP port on 127.0.0.1 that never answers: its listen queue is full and never accepted
// from, so a new connection attempt hangs as if the server were unreachable.
class SilentTcpServer
{
public:
    SilentTcpServer()
    {
        _listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        ::bind(_listener, reinterpret_cast<sockaddr *>(&address), sizeof address);
        ::listen(_listener, 0);
        socklen_t length = sizeof address;
        ::getsockname(_listener, reinterpret_cast<sockaddr *>(&address), &length);
        _port = ntohs(address.sin_port);
        // Fill the queue.
        for (int i = 0; i < 3; ++i) {
            const int client = ::socket(AF_INET, SOCK_STREAM, 0);
            ::fcntl(client, F_SETFL, O_NONBLOCK);
            ::connect(client, reinterpret_cast<sockaddr *>(&address), sizeof address);
            _fillers.push_back(client);
        }
    }

    ~SilentTcpServer()
    {
        for (const int client : _fillers)
            ::close(client);
        ::close(_listener);
    }

    SilentTcpServer(const SilentTcpServer &) = delete;
    SilentTcpServer &operator=(const SilentTcpServer &) = delete;

    quint16 port() const { return _port; }

private:
    int _listener = -1;
    quint16 _port = 0;
    std::vector<int> _fillers;
};

#pragma once

#include <QtGlobal>

// A TCP port on 127.0.0.1 held for as long as this object lives: a socket bound to it that
// never listens. A connection to the port is refused, unless a server of the test listens
// there too (Qt's servers bind with SO_REUSEADDR, as the holder does, which the kernel allows
// beside a socket that does not listen); no other program can take the port meanwhile, not
// even by asking for any free port. So a server can close and listen again on the same port,
// and a test can use a port where nothing answers, without a race with other tests.
class ReservedTcpPort
{
public:
    // Throws std::runtime_error when no port can be bound.
    ReservedTcpPort();
    ~ReservedTcpPort();
    ReservedTcpPort(const ReservedTcpPort &) = delete;
    ReservedTcpPort &operator=(const ReservedTcpPort &) = delete;

    quint16 port() const { return _port; }

private:
    int _socket = -1;
    quint16 _port = 0;
};

/*
 * Receives UDP datagrams on a loopback socket it binds or adopts, watched by a QSocketNotifier on
 * the event loop. Each read drains the socket, stamps every datagram with the kernel's
 * SO_TIMESTAMP time (or the wall clock when none is attached) and keeps those that look like RTP.
 * Every query goes through packets(), which drains first, so answers include datagrams the event
 * loop has not handled yet.
 */
#include "support/rtp_listener.h"

#include <QSocketNotifier>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace {
constexpr int rtpHeaderBytes = 12;
}

RtpListener::RtpListener() = default;

RtpListener::~RtpListener()
{
    // The notifier goes before the descriptor it watches is closed.
    _notifier.reset();
    if (_socket >= 0)
        ::close(_socket);
}

bool RtpListener::listen(quint16 port)
{
    _socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (_socket < 0) {
        _problem = QStringLiteral("no UDP socket: ") + QString::fromLocal8Bit(strerror(errno));
        return false;
    }
    const int on = 1;
    ::setsockopt(_socket, SOL_SOCKET, SO_TIMESTAMP, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(_socket, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        _problem = QStringLiteral("cannot listen on UDP port %1: %2")
                           .arg(port)
                           .arg(QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    _watch();
    return true;
}

bool RtpListener::adopt(int boundSocket)
{
    if (boundSocket < 0) {
        _problem = QStringLiteral("no RTP socket to listen on (taken already)");
        return false;
    }
    _socket = boundSocket;
    const int on = 1;
    ::setsockopt(_socket, SOL_SOCKET, SO_TIMESTAMP, &on, sizeof on);
    _watch();
    return true;
}

void RtpListener::_watch()
{
    _notifier = std::make_unique<QSocketNotifier>(_socket, QSocketNotifier::Read);
    connect(_notifier.get(), &QSocketNotifier::activated, this, &RtpListener::_read);
}

qint64 RtpListener::nowUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
}

void RtpListener::_read()
{
    if (_socket < 0)
        return;
    // Loops until recvmsg fails, which on this non-blocking socket includes an empty queue, so one
    // activation takes every queued datagram.
    for (;;) {
        // A longer datagram is cut to 2048 bytes, so payloadBytes is at most 2036.
        unsigned char data[2048];
        char control[CMSG_SPACE(sizeof(timeval))];
        iovec vector{data, sizeof data};
        msghdr message{};
        message.msg_iov = &vector;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t size = ::recvmsg(_socket, &message, MSG_DONTWAIT);
        if (size < 0)
            return;
        qint64 receivedUs = nowUs();
        for (cmsghdr *header = CMSG_FIRSTHDR(&message); header;
             header = CMSG_NXTHDR(&message, header)) {
            if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SO_TIMESTAMP) {
                timeval stamp{};
                std::memcpy(&stamp, CMSG_DATA(header), sizeof stamp);
                // Seconds and microseconds become one count: 12 s and 345 µs give 12000345.
                receivedUs = qint64(stamp.tv_sec) * 1000000 + stamp.tv_usec;
            }
        }
        // RTP version 2; RTCP (payload types 72 to 76 with the marker bit) is not voice.
        if (size < rtpHeaderBytes || (data[0] >> 6) != 2 || (data[1] >= 200 && data[1] <= 204))
            continue;
        // The payload type is the low seven bits of the second byte, dropping the marker bit; a
        // 172-byte datagram counts 160 payload bytes.
        _packets.append({receivedUs, data[1] & 0x7f, int(size) - rtpHeaderBytes});
    }
}

const QList<RtpListener::Packet> &RtpListener::packets()
{
    _read();
    return _packets;
}

QList<RtpListener::Packet> RtpListener::packets(int payloadType, qint64 fromUs)
{
    QList<Packet> found;
    for (const Packet &packet : packets()) {
        if (packet.payloadType == payloadType && packet.receivedUs >= fromUs)
            found.append(packet);
    }
    return found;
}

std::optional<RtpListener::Packet> RtpListener::first(int payloadType, qint64 fromUs)
{
    const QList<Packet> found = packets(payloadType, fromUs);
    if (found.isEmpty())
        return std::nullopt;
    return found.first();
}

qint64 RtpListener::longestSilenceUs(int payloadType, qint64 fromUs, qint64 toUs)
{
    qint64 longest = 0;
    // Starting from fromUs makes the gap before the first packet count.
    qint64 last = fromUs;
    for (const Packet &packet : packets(payloadType, fromUs)) {
        if (packet.receivedUs > toUs)
            break;
        longest = std::max(longest, packet.receivedUs - last);
        last = packet.receivedUs;
    }
    // The tail to toUs counts too: from 0 to 100 with packets at 30 and 50 the gaps are 30, 20 and
    // 50, giving 50; with no packets it is toUs - fromUs.
    return std::max(longest, toUs - last);
}

#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class QSocketNotifier;

// The far end's media port in a test or bench: a UDP socket on 127.0.0.1 at the port that a
// scenario's SDP offers, keeping every RTP packet that arrives with its payload type and the
// time the kernel received it (wall clock, in microseconds, so that it compares with sipp's
// message log and with the caller's own clock even when the event loop was busy meanwhile).
class RtpListener : public QObject
{
    Q_OBJECT

public:
    struct Packet
    {
        qint64 receivedUs = 0;
        int payloadType = 0;
        int payloadBytes = 0;
    };

    RtpListener();
    ~RtpListener() override;

    // Binds the port; false (with problem()) when it is taken.
    bool listen(quint16 port);
    // Listens on a UDP socket that is bound already (a sipp peer's, see
    // SippPeer::takeRtpSocket()), which it then owns; false (with problem()) for none (-1).
    bool adopt(int boundSocket);
    QString problem() const { return _problem; }

    // The wall clock now, in the packets' unit.
    static qint64 nowUs();

    // Every RTP packet so far (anything shorter than an RTP header is dropped), oldest first.
    const QList<Packet> &packets();
    // Those of one payload type received at or after `fromUs`.
    QList<Packet> packets(int payloadType, qint64 fromUs = 0);
    // The first packet of the payload type received at or after `fromUs`.
    std::optional<Packet> first(int payloadType, qint64 fromUs = 0);
    // The longest time without a packet of the payload type between `fromUs` and `toUs`,
    // counting the stretch from `fromUs` to the first packet and from the last one to `toUs`.
    qint64 longestSilenceUs(int payloadType, qint64 fromUs, qint64 toUs);

private:
    void _watch();
    void _read();

    int _socket = -1;
    std::unique_ptr<QSocketNotifier> _notifier;
    QList<Packet> _packets;
    QString _problem;
};

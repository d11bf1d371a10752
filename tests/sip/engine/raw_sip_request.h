#pragma once

#include <QByteArray>
#include <QNetworkDatagram>
#include <QTest>
#include <QUdpSocket>

// Requests written by hand and sent from a test's own UDP socket, as a registrar or a caller
// sends them, and the answers read off that socket.
namespace RawSipRequest {

// A request from `socket` to `user` at 127.0.0.1, with a Via that takes its answers back there,
// `extra` among its headers and `body` after them.
inline QByteArray request(const QByteArray &method, const QByteArray &uri, const QUdpSocket &socket,
                          const QByteArray &user, const QByteArray &extra = {},
                          const QByteArray &body = {})
{
    static int serial = 0;
    const QByteArray tag = QByteArray::number(++serial);
    const QByteArray local = socket.localAddress().toString().toLatin1() + ':'
            + QByteArray::number(socket.localPort());
    return method + ' ' + uri + " SIP/2.0\r\nVia: SIP/2.0/UDP " + local
            + ";rport;branch=z9hG4bK-relay-" + tag + "\r\nFrom: <sip:caller@" + local
            + ">;tag=relay" + tag + "\r\nTo: <sip:" + user + "@127.0.0.1>\r\nCall-ID: relay-" + tag
            + "@test\r\nCSeq: 1 " + method + "\r\nContact: <sip:caller@" + local
            + ">\r\nMax-Forwards: 70\r\n" + extra
            + (body.isEmpty() ? QByteArray() : "Content-Type: application/sdp\r\n")
            + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// A short audio offer.
inline QByteArray offer()
{
    return "v=0\r\no=caller 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
           "m=audio 40000 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n";
}

// The ACK of a final answer to an INVITE (the answer's To, with its tag).
inline QByteArray ackOf(const QByteArray &invite, const QByteArray &answer)
{
    QByteArray ack = "ACK" + invite.mid(invite.indexOf(' '), invite.indexOf("\r\n") - 6) + "\r\n";
    for (const QByteArray &line : invite.split('\n')) {
        if (line.startsWith("Via:") || line.startsWith("From:") || line.startsWith("Call-ID:"))
            ack += line + '\n';
    }
    for (const QByteArray &line : answer.split('\n')) {
        if (line.startsWith("To:"))
            ack += line + '\n';
    }
    return ack + "CSeq: 1 ACK\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n";
}

// The lines of a message's header of this name (as written, without their line breaks), in
// order.
inline QByteArrayList headerLines(const QByteArray &message, const QByteArray &name)
{
    QByteArrayList lines;
    const QByteArray section = message.left(message.indexOf("\r\n\r\n"));
    for (QByteArray line : section.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.toLower().startsWith(name.toLower() + ':'))
            lines.append(line);
    }
    return lines;
}

// The answer of a far end of its own to `request`: its Via lines (without the first
// `viasLeftOut`, a proxy's, for an answer sent past the proxy), From, To with `toTag` when it
// has none, Call-ID and CSeq, the request's Record-Route and then `extra` and `body`.
inline QByteArray responseTo(const QByteArray &request, int status, const QByteArray &toTag,
                             const QByteArray &extra = {}, const QByteArray &body = {},
                             int viasLeftOut = 0)
{
    QByteArray response = "SIP/2.0 " + QByteArray::number(status) + " Answer\r\n";
    const QByteArrayList vias = headerLines(request, "Via");
    for (qsizetype i = viasLeftOut; i < vias.size(); ++i)
        response += vias.at(i) + "\r\n";
    response += headerLines(request, "From").value(0) + "\r\n";
    const QByteArray to = headerLines(request, "To").value(0);
    response += to + (to.contains(";tag=") ? QByteArray() : ";tag=" + toTag) + "\r\n";
    for (const char *name : {"Call-ID", "CSeq", "Record-Route"}) {
        for (const QByteArray &line : headerLines(request, name))
            response += line + "\r\n";
    }
    return response + extra + (body.isEmpty() ? QByteArray() : "Content-Type: application/sdp\r\n")
            + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

inline int statusOf(const QByteArray &answer)
{
    return answer.startsWith("SIP/2.0 ") ? answer.mid(8, 3).toInt() : 0;
}

// The Call-ID line of a request.
inline QByteArray callIdOf(const QByteArray &request)
{
    const qsizetype start = request.indexOf("\r\nCall-ID:");
    return start < 0 ? QByteArray()
                     : request.mid(start, request.indexOf("\r\n", start + 2) - start);
}

// The first final answer the socket receives within the time (empty for none); with
// `request`, the first to that request (its Call-ID), the others read past.
inline QByteArray finalAnswer(QUdpSocket &socket, int timeoutMs, const QByteArray &request = {})
{
    const QByteArray callId = callIdOf(request);
    QByteArray answer;
    (void)QTest::qWaitFor(
            [&] {
                while (answer.isEmpty() && socket.hasPendingDatagrams()) {
                    const QByteArray datagram = socket.receiveDatagram().data();
                    if (statusOf(datagram) >= 200 && datagram.contains(callId))
                        answer = datagram;
                }
                return !answer.isEmpty();
            },
            timeoutMs);
    return answer;
}

} // namespace RawSipRequest

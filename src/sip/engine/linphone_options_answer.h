#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHostAddress>

// The answer to a ping: an OPTIONS outside a dialog, without a body, in a datagram the front
// door keeps, is answered 200 by the door itself from the datagram's own lines (RFC 3261
// §8.2.7, §11.2), outside any transaction, so that a registrar's or a proxy's pings never
// wait behind the stack's parser, however many come: its Via headers as they came (the top one
// with `received` where the host differs from the source, and the source's port in an `rport`
// the request asks for, RFC 3581), From, To with a tag of its own (the same for every copy of
// the request), Call-ID and CSeq, then what the phone takes (Allow) and the body it reads
// (Accept). Only what the stack would read is answered so: a top Via of UDP with an RFC 3261
// branch, From, To, Call-ID and CSeq once each, in printable ASCII. Everything else, and an
// OPTIONS inside a dialog, goes to the stack.
class LinphoneOptionsAnswer
{
public:
    // The 200 to `datagram` (whole, kept by the front door as it came) from `source`:`port`;
    // empty when it is not such a ping.
    static QByteArray forDatagram(QByteArrayView datagram, const QHostAddress &source,
                                  quint16 port);
};

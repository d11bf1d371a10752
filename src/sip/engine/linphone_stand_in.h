#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

// The short requests the engine makes of a message the front door refuses. The answer to a
// refused request is made of its own Via, From, To, Call-ID and CSeq; forAnswer() writes them
// as a request that the stack's parser reads, for the answer to be built from. What the stack
// itself is given in the refused message's place is a request of its own that matches no
// transaction and no dialog (swallowed()), which the gate takes off before the stack acts: a
// refusal changes nothing.
class LinphoneStandIn
{
public:
    enum class Lines {
        // The Via, From, To, Call-ID and CSeq as the door reads them.
        asSent,
        // Only what the parser reads of them: the Via values that read as one, From and To
        // made of their tags, the CSeq's number (else 1) with the request's method, the
        // Call-ID's word characters; for a request whose own lines the parser refuses.
        readable,
    };
    // The request's method, its Via, From, To, Call-ID and CSeq headers, a fixed Max-Forwards
    // and Contact, and a Content-Length of `bodySize` when it is known (a datagram's), else the
    // message's own. Empty for a response, and when these cannot be taken within the front
    // door's bounds.
    static QByteArray forAnswer(QByteArrayView message, Lines lines = Lines::asSent,
                                qsizetype bodySize = -1);
    // An OPTIONS of the engine's own with a Content-Length of `bodySize`, so that the stack
    // reads past the refused message's body and on to the next message; its branch, Call-ID and
    // tags are its own, so that it meets no transaction and no dialog.
    static QByteArray swallowed(qint64 bodySize);
};

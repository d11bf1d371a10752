#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHostAddress>
#include <QList>
#include <QString>

// What may reach the SIP stack's parser: the rule the engine applies to each datagram before
// the stack reads it, and to each message the stack is about to parse (over UDP, TCP and TLS
// alike). Nothing of the stack runs for a message that is dropped here, so its cost is this
// scan (microseconds), however the message is made.
//
// The stack's parser runs on the UI thread and is slow on some shapes (thread CPU of one parse
// on the development machine, see the README):
//  - an address's user and host: its time grows with the square of their length, the host's
//    about ten times faster than the user's, and it adds up over every address of the message
//    (a 1,000-character user in a Route 48 ms, seven of them 420 ms; a 1,000-character host
//    label 560 ms; twenty 53-character host names 18 ms). This holds for the Request-URI and
//    for the headers it reads as addresses (Route, Record-Route, Service-Route, Contact, From,
//    To, Refer-To, Referred-By, Diversion, P-Preferred-Identity) and for a Via's host;
//  - the Request-URI's parameters: 64 characters 5 ms (up to ten times that while the heap
//    grows), past some 150 hundreds of ms;
//  - the whole header section, linearly: about 2 ms a kilobyte.
// The stack parses a message's header section, up to the first empty line ("\r\n\r\n"), which
// may span datagrams; the body is not parsed here. So a message is kept only when
//  - it comes from an admitted address (the registrar's, and while a call lasts its far
//    end's: a proxy that does not record-route lets the far end send its BYE straight here);
//  - its lines end in "\r\n", as the stack reads them (a lone '\n' or '\r' would make the
//    stack read one line where this scan reads two);
//  - it holds at most largestDatagram bytes, its first line at most longestStartLine, a
//    request's Request-URI at most longestRequestUri and the Request-URI's parameters and
//    headers (from the first ';' or '?' after its host) at most longestRequestUriParameters;
//  - its header section holds at most longestHeaderSection bytes, a header (with its folded
//    continuation lines) at most longestHeader, a header's parameter (what follows a ';', '?'
//    or '&' up to the next separator, quoted text included) at most longestParameter;
//  - the cost of its addresses, addressCost(), is at most addressBudget.
// These are several times what registrars send (a GRUU of some 160 characters, a 20-entry
// Record-Route and Via chain cost some 6,000 of the budget). This is a scan, not a parser:
// what is kept may still be malformed, and the stack refuses that itself.
class LinphoneFrontDoor
{
public:
    enum class Verdict {
        keep,
        notAdmitted,
        tooLarge,
        malformed,
        startLineTooLong,
        requestUriTooLong,
        requestUriParametersTooLong,
        headerSectionTooLong,
        headerTooLong,
        parameterTooLong,
        addressesTooCostly,
    };

    static constexpr qsizetype largestDatagram = 16384;
    static constexpr qsizetype longestStartLine = 320;
    static constexpr qsizetype longestRequestUri = 256;
    static constexpr qsizetype longestRequestUriParameters = 64;
    static constexpr qsizetype longestHeaderSection = 8192;
    static constexpr qsizetype longestHeader = 8192;
    static constexpr qsizetype longestParameter = 1024;
    static constexpr qint64 addressBudget = 32768;

    // The verdict on a datagram of `size` bytes (more than `head` holds when it was cut on
    // reading) from `source`, given the admitted addresses.
    static Verdict judge(QByteArrayView head, qsizetype size, const QHostAddress &source,
                         const QList<QHostAddress> &admitted);
    // The bounds alone, on a whole message (its body is not read).
    static Verdict judgeContent(QByteArrayView message);
    static bool isAdmitted(const QHostAddress &source, const QList<QHostAddress> &admitted);

    // What the stack parses of a message: up to and including its first "\r\n\r\n" after the
    // line breaks that may come before it, or all of it when there is none.
    static QByteArrayView headerSection(QByteArrayView message);
    // The sum, over every address of a header section (each "sip:" or "sips:" and each Via's
    // host), of the square of its host's length plus a quarter of its user's.
    static qint64 addressCost(QByteArrayView headerSection);

    // The final status a request dropped for this verdict is answered with: 414 for its
    // Request-URI, 513 for its size, 400 for its first line or its line breaks; 0 for a
    // verdict with no answer.
    static int answerStatus(Verdict verdict);
    // A short request that the stack may parse in place of a dropped one so that the request
    // is answered (and an ACK matched to the answer it acknowledges): the method, and the Via,
    // From, To, Call-ID and CSeq lines copied from the raw message, a fixed Max-Forwards and
    // Contact, and its Content-Length (so that the body is still read past). Empty for a
    // response, and when these cannot be taken within the bounds.
    static QByteArray standIn(QByteArrayView message);

    // Why a message was dropped, for the log.
    static QString reason(Verdict verdict);
};

#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QtGlobal>

// What may reach the SIP stack's parser: the rule the engine applies to each datagram before
// the stack reads it, and to each message the stack is about to parse (over UDP, TCP and TLS
// alike). Nothing of the stack runs for a message that is dropped here, so its cost is this
// scan (microseconds), however the message is made.
//
// The stack's parser runs on the UI thread and is slow on some shapes (thread CPU of one parse
// on the development machine, see the README):
//  - an address's user, and its host's labels: its time grows with the square of the user's
//    length (the whole address, parameters included, when it has no user: the parser first
//    tries to read it as one) and with the square of each host label's, a label about eight
//    times faster than a user, and it adds up over every address of the message (a
//    1,000-character user in a Route 40-48 ms, seven of them 420 ms; a 1,000-character host
//    label 400-560 ms; a 57-character host name of six labels 0.2 ms). This holds for the
//    Request-URI and for the headers it reads as addresses (Route, Record-Route,
//    Service-Route, Contact, From, To, Refer-To, Referred-By, Diversion,
//    P-Preferred-Identity) and for a Via's host;
//  - the Request-URI's parameters: 64 characters 5 ms (up to ten times that while the heap
//    grows), past some 150 hundreds of ms;
//  - the whole header section, linearly: about 2 ms a kilobyte.
// The parser also reads some lines other than the grammar says, or not at all: a header folded
// onto a line that starts with a tab fails the whole message, a line without a colon is read as
// a header all the same, control characters vanish from a value, a From it cannot read is left
// out. And the stack's reading of a stream breaks over some of them: after a message it could
// not parse, the stack keeps a pointer to the message it freed and reads on over bytes it had
// already consumed (the next bytes on that connection crash it); a NUL hides the end of the
// header section from it; a Content-Length other than the body's size makes it take the next
// datagram as the body, or the rest of this one as a message of its own.
//
// So the door reads each message once as RFC 3261 lets it be written (LinphoneHeaderSection:
// lines ended by CRLF or a bare LF, folded lines, compact names, trimmed values) and the stack
// is given that reading, written plainly (unfolded()); over UDP a missing Content-Length means
// a body to the end of the datagram and bytes after the counted body are cut off
// (datagramForStack()). What the door refuses is only what no writing of SIP allows, what the
// stack cannot take, and what exceeds the bounds. A message is kept only when
//  - it comes from an admitted address (the registrar's, and while a call lasts its far
//    end's: a proxy that does not record-route lets the far end send its BYE straight here);
//  - no carriage return in its header section ends no line, and it holds no control character
//    but the tab (no NUL);
//  - each header line starts with a name and a colon, or continues the header before it;
//  - a request has one CSeq of a number below 2^31 and its own method, and a Via; each Via
//    value reads as protocol, host, port (up to 65535) and parameters; at most one
//    Content-Length, a number, which on a datagram is at most the size of the body that
//    follows;
//  - it holds at most largestDatagram bytes, its first line at most longestStartLine, a
//    request's Request-URI at most longestRequestUri and the Request-URI's parameters and
//    headers (from the first ';' or '?' after its host) at most longestRequestUriParameters;
//  - its header section holds at most longestHeaderSection bytes, a header at most
//    longestHeader, a header's parameter (what follows a ';', '?' or '&' up to the next
//    separator, quoted text included) at most longestParameter;
//  - the cost of its addresses, addressCost(), is at most addressBudget.
// These are several times what registrars and carriers send (a GRUU of some 160 characters, a
// 20-entry Record-Route and Via chain of host names some 21,000 of the budget). This is a scan,
// not a parser: what is kept may still be refused by the stack's parser, which the engine then
// answers as unreadable in its place (see LinphoneIncomingGate).
class LinphoneFrontDoor
{
public:
    enum class Verdict {
        keep,
        notAdmitted,
        tooLarge,
        malformed,
        noMessageStart,
        startLineTooLong,
        requestUriTooLong,
        requestUriParametersTooLong,
        headerSectionTooLong,
        headerTooLong,
        parameterTooLong,
        addressesTooCostly,
        controlCharacter,
        headerWithoutName,
        badContentLength,
        badCSeq,
        badVia,
        unreadable,
    };

    static constexpr qsizetype largestDatagram = 32768;
    static constexpr qsizetype longestStartLine = 320;
    static constexpr qsizetype longestRequestUri = 256;
    static constexpr qsizetype longestRequestUriParameters = 64;
    static constexpr qsizetype longestHeaderSection = 8192;
    static constexpr qsizetype longestHeader = 8192;
    static constexpr qsizetype longestParameter = 1024;
    static constexpr qint64 addressBudget = 32768;
    // The most datagrams read off a line's socket in one turn of the stack's loop: all that a
    // burst leaves waiting (a ring group's forks, a presence storm passed on by a PBX), bounded
    // so that a flood does not hold the loop from the call's media for long.
    static constexpr int datagramsPerTurn = 128;

    // Whether the stack's reading finds a message's start at the beginning of `text` (ended by
    // a NUL), as belle-sip's channel looks for one: a status line ("SIP/2.0" and a number), or
    // a token, a word and a SIP version ("%16s %*s %9s" of sscanf, so the words may lie across
    // line breaks).
    static bool startsMessage(const char *text);

    // The verdict on a datagram of `size` bytes (more than `head` holds when it was cut on
    // reading) from `source`, given the admitted addresses.
    static Verdict judge(QByteArrayView head, qsizetype size, const QHostAddress &source,
                         const QList<QHostAddress> &admitted);
    // The bounds alone, on a whole message (its body is not read). With `bodySize` (a
    // datagram's bytes after its header section), its Content-Length may not be more.
    static Verdict judgeContent(QByteArrayView message, qsizetype bodySize = -1);
    // The bytes of a datagram after its header section; -1 when it holds no end of one.
    static qsizetype bodySize(QByteArrayView datagram);
    static bool isAdmitted(const QHostAddress &source, const QList<QHostAddress> &admitted);

    // A datagram the door keeps as the stack is given it: its header section unfolded, with a
    // Content-Length of the bytes after it when it has none, and its body cut to its
    // Content-Length. The same bytes when there is nothing to change, and for a keep-alive or
    // a datagram whose header section does not end.
    static QByteArray datagramForStack(QByteArrayView datagram);

    // A message's header section, up to and including the empty line that ends it (and the
    // line breaks before its first line), or all of it when there is none.
    static QByteArrayView headerSection(QByteArrayView message);
    // The sum, over every address of a header section (each "sip:" or "sips:" and each Via),
    // of the square of a quarter of its user's length (of the whole address when it has
    // none) and half the square of each of its host's labels; a Via's parameters add the
    // square of an eighth of each word.
    static qint64 addressCost(QByteArrayView headerSection);
    // A header section as the stack's parser is given it: the first line and each header on a
    // line of its own ended by CRLF, a fold one space, every tab a space (the parser fails a
    // message over a header folded onto a tab); the same headers with the same values.
    static QByteArray unfolded(QByteArrayView headerSection);
    // The length of the body the stack reads after this header section: its first
    // Content-Length that is a number, else 0.
    static qint64 contentLength(QByteArrayView headerSection);

    // The final status a request dropped for this verdict is answered with: 414 for its
    // Request-URI, 513 for its size, 400 for what the parser cannot read; 0 for a verdict with
    // no answer.
    static int answerStatus(Verdict verdict);

    // Why a message was dropped, for the log.
    static QString reason(Verdict verdict);
};

#pragma once

#include <QByteArrayView>
#include <QHostAddress>
#include <QList>
#include <QString>

// What may reach the SIP stack's parser from its UDP socket: the rule the engine applies to
// each datagram before the stack reads it. Nothing of the stack runs for a datagram that is
// dropped here, so its cost is this scan (a few microseconds), however the datagram is made.
//
// The stack's parser is slow on some shapes of input: its time and memory grow much faster
// than the length of a Request-URI (a 250-character parameter takes it a third of a second
// and some 80 MB, 1,000 characters ten seconds and more than a gigabyte), and it runs on the
// UI thread. So a datagram is kept only when
//  - it comes from an admitted address (the registrar's, and while a call lasts its far
//    end's: a proxy that does not record-route lets the far end send its BYE straight here);
//  - it holds at most largestDatagram bytes, its first line at most longestStartLine, a
//    request's Request-URI at most longestRequestUri (in which the stack stays within about
//    10 ms), a header (with its folded continuation lines) at most longestHeader, and a
//    header's parameter (what follows a ';', '?' or '&' up to the next separator, quoted text
//    included) at most longestParameter.
// These are several times what registrars send (a contact's Request-URI is some 40 to 80
// characters, a large INVITE with its SDP 3 to 5 kB). This is a scan, not a parser: what is
// kept may still be malformed, and the stack refuses that itself.
class LinphoneFrontDoor
{
public:
    enum class Verdict {
        keep,
        notAdmitted,
        tooLarge,
        startLineTooLong,
        requestUriTooLong,
        headerTooLong,
        parameterTooLong,
    };

    static constexpr qsizetype largestDatagram = 16384;
    static constexpr qsizetype longestStartLine = 256;
    static constexpr qsizetype longestRequestUri = 128;
    static constexpr qsizetype longestHeader = 8192;
    static constexpr qsizetype longestParameter = 1024;

    // The verdict on a datagram of `size` bytes (more than `head` holds when it was cut on
    // reading) from `source`, given the admitted addresses.
    static Verdict judge(QByteArrayView head, qsizetype size, const QHostAddress &source,
                         const QList<QHostAddress> &admitted);
    // The bounds alone, on a whole datagram.
    static Verdict judgeContent(QByteArrayView datagram);
    static bool isAdmitted(const QHostAddress &source, const QList<QHostAddress> &admitted);

    // Why a datagram was dropped, for the log.
    static QString reason(Verdict verdict);
};

#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

#include <utility>

// What the SIP stack is given of a TCP or TLS stream, message by message. The stack frames a
// stream with C string functions over its buffer: it looks for a message's start with sscanf
// and for the end of its header section with strstr("\r\n\r\n"), then reads its
// Content-Length of body. A NUL in a header section hides that end from it for good (the
// connection reads nothing more, the registrar's requests and a call's BYE among them), and a
// header section whose lines end in a bare LF never ends for it.
//
// So each header section is gathered whole before the stack sees it: a bare LF is made CRLF,
// a NUL the control character nulStandIn (which the front door refuses as it refuses the NUL,
// so that the message is answered 400 as one message), and bytes before a message's start
// (which the stack would throw away) are dropped; then the section goes on as one piece, and
// the body after it, of the section's Content-Length, as it comes, untouched. A section with
// no message's start is dropped whole, and one longer than longestSection is dropped to the
// empty line that ends it, with its body. Line breaks between messages (keep-alives) go on
// as they came.
class LinphoneStreamFramer
{
public:
    static constexpr char nulStandIn = '\x01';
    // Four times the longest header section the front door keeps.
    static constexpr qsizetype longestSection = 32768;

    // The bytes of the stream that the stack is to be given, for the next `bytes` read off it.
    QByteArray take(QByteArrayView bytes);

    // What was dropped since the last call: the bytes of the header sections longer than
    // longestSection (with their bodies), for the log.
    qsizetype takeDroppedOverlong() { return std::exchange(_droppedOverlong, 0); }

    // Where the stack's reading finds the start of a message in `text` (as belle-sip's
    // channel does: the first place, after line breaks and white space, that reads as a status
    // line or as a token, a word and a SIP version), or -1.
    static qsizetype messageStart(const QByteArray &text);

private:
    enum class State { between, section, body, overlong, droppedBody };

    void _append(char c);
    QByteArray _finishSection();

    State _state = State::between;
    QByteArray _section;
    qint64 _body = 0;
    qsizetype _droppedOverlong = 0;
};

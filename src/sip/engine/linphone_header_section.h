#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QtGlobal>

// A SIP message's header section, read once the way RFC 3261 lets a message be written
// (§7.3.1): the line breaks before its first line skipped, its lines ended by CRLF or a bare LF,
// a line that starts with a space or a tab continuing the header before it (the fold and the
// white space around it are one space of the value), each header a name and a colon, its value
// trimmed. Every check of the front door reads this one scan.
//
// canonical() is the section as the stack's parser is given it: the first line, then each
// header on a line of its own as "name: value", every line ended by CRLF, every tab a space,
// and the empty line. It means what the section meant: the same headers with the same values.
class LinphoneHeaderSection
{
public:
    // What the section holds that no writing of SIP allows; of several, the first listed.
    enum class Fault {
        none,
        // A carriage return that ends no line: the stack reads lines to CRLF, so a lone CR
        // would hide a line inside another.
        loneCarriageReturn,
        // A control character other than the tab (a NUL among them).
        controlCharacter,
        // A line that is neither a name and a colon nor the continuation of a header.
        headerWithoutName,
    };

    struct Header
    {
        // Both in canonical().
        QByteArrayView name;
        QByteArrayView value;
    };

    explicit LinphoneHeaderSection(QByteArrayView message);
    LinphoneHeaderSection(const LinphoneHeaderSection &) = delete;
    LinphoneHeaderSection &operator=(const LinphoneHeaderSection &) = delete;

    // Nothing but line breaks (a keep-alive).
    bool isKeepAlive() const { return _keepAlive; }
    // An empty line ends the section in the message.
    bool isComplete() const { return _complete; }
    // The bytes of the message up to and including the empty line that ends the section (the
    // line breaks before its first line too); the message's size when none ends it.
    qsizetype size() const { return _size; }
    // Line breaks of the section that are a bare LF.
    bool hasBareLineFeeds() const { return _bareLineFeeds; }

    const QByteArray &canonical() const { return _canonical; }
    QByteArrayView firstLine() const { return _firstLine; }
    const QList<Header> &headers() const { return _headers; }
    Fault fault() const;

    // A request's first line (anything but a status line).
    bool isRequest() const { return !_firstLine.startsWith("SIP/"); }
    // A request's method: a word in capitals of at most 32 at the start of its first line;
    // empty for a response and when there is none.
    QByteArrayView method() const;

    // The values of the headers of this name (lower case) or its compact form, in order.
    QList<QByteArrayView> values(QByteArrayView name, QByteArrayView compact = {}) const;
    static bool isNamed(QByteArrayView name, QByteArrayView full, QByteArrayView compact);

private:
    void _read(QByteArrayView message);
    void _note(Fault fault);

    QByteArray _canonical;
    QByteArrayView _firstLine;
    QList<Header> _headers;
    // The faults met, by their bit (1 << the Fault's value).
    int _faults = 0;
    qsizetype _size = 0;
    bool _keepAlive = false;
    bool _complete = false;
    bool _bareLineFeeds = false;
};

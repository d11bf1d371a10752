// The engine's front door: LinphoneFrontDoor::judge takes any datagram from any address before
// the SIP stack's parser would. Its first byte picks the source (the registrar's address, the
// same as an IPv4-mapped IPv6 address, or another host); the rest is the datagram. What must
// hold: only the registrar's datagrams are kept; a kept datagram is within the size bound and
// has no line the bounds exclude; and the body after the blank line never changes the verdict,
// only its size does.

#include "support/fuzz_input.h"

#include "sip/engine/linphone_front_door.h"

namespace {

using FuzzInput::require;
using Door = LinphoneFrontDoor;

const QList<QHostAddress> &admitted()
{
    static const QList<QHostAddress> addresses = {QHostAddress(QStringLiteral("127.0.0.1"))};
    return addresses;
}

QHostAddress source(uint8_t pick)
{
    switch (pick % 3) {
    case 0:
        return QHostAddress(QStringLiteral("127.0.0.1"));
    case 1:
        return QHostAddress(QStringLiteral("::ffff:127.0.0.1"));
    default:
        return QHostAddress(QStringLiteral("127.0.0.2"));
    }
}

// Where the body of a datagram begins: after the first "\r\n\r\n" that follows the line breaks
// before its first line, where the stack's parser stops (the size when there is none).
qsizetype bodyStart(QByteArrayView datagram)
{
    qsizetype at = 0;
    while (at < datagram.size() && (datagram[at] == '\r' || datagram[at] == '\n'))
        ++at;
    const qsizetype end = datagram.indexOf("\r\n\r\n", at);
    return end < 0 ? datagram.size() : end + 4;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QHostAddress from = source(data[0]);
    const QByteArray datagram = FuzzInput::bytes(data + 1, size - 1);
    const Door::Verdict verdict = Door::judge(datagram, datagram.size(), from, admitted());

    const bool registrar = from.isEqual(admitted().first(), QHostAddress::ConvertV4MappedToIPv4);
    require(registrar || verdict == Door::Verdict::notAdmitted,
            "a datagram from another host is never kept");
    if (!registrar)
        return 0;
    // A datagram's content and the size of its body decide; one with no end of its header
    // section is unreadable, unless it is a keep-alive.
    const qsizetype bodySize = Door::bodySize(datagram);
    if (bodySize >= 0 || datagram.size() > Door::largestDatagram)
        require(verdict == Door::judgeContent(datagram, bodySize)
                        || verdict == Door::Verdict::tooLarge,
                "the registrar's datagrams are judged by their content alone");
    else
        require(verdict == Door::Verdict::unreadable || verdict == Door::Verdict::keep,
                "a datagram with no end of its header section is dropped");
    if (datagram.size() > Door::largestDatagram) {
        require(verdict == Door::Verdict::tooLarge, "an oversized datagram is dropped");
        return 0;
    }
    // Cut on reading: the real size decides.
    require(Door::judge(datagram, Door::largestDatagram + 1, from, admitted())
                    == Door::Verdict::tooLarge,
            "a datagram cut on reading is dropped");

    const qsizetype body = bodyStart(datagram);
    if (verdict == Door::Verdict::keep) {
        // Line breaks before the first line are a keep-alive's, or its padding.
        qsizetype start = 0;
        while (start < body && (datagram[start] == '\r' || datagram[start] == '\n'))
            ++start;
        bool first = true;
        for (const QByteArrayView line : datagram.sliced(start, body - start).split('\n')) {
            if (line.isEmpty() || line == "\r")
                continue;
            require(line.size() <= (first ? Door::longestStartLine : Door::longestHeader) + 1,
                    "a kept datagram has no overlong line", QString::number(line.size()));
            first = false;
        }
    }
    // Whatever follows the blank line is the body, which the bounds do not read: only its size
    // counts, against the Content-Length.
    if (body < datagram.size()) {
        const QByteArray other = datagram.first(body) + QByteArray(datagram.size() - body, ';');
        require(Door::judgeContent(other, bodySize) == verdict,
                "the body's bytes never change the verdict", QString::number(int(verdict)));
    }
    return 0;
}

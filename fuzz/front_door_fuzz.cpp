// The engine's front door: LinphoneFrontDoor::judge takes any datagram from any address before
// the SIP stack's parser would. Its first byte picks the source (the registrar's address, the
// same as an IPv4-mapped IPv6 address, or another host); the rest is the datagram. What must
// hold: only the registrar's datagrams are kept; a kept datagram is given to the stack as the
// door read it, a message that means the same (the same headers with the same values, a
// Content-Length added where none counted the body, the body cut to its Content-Length), within
// the bounds, every line ended by CRLF, which the door keeps again as it is; a ping the door
// answers itself is answered with its own Call-ID and CSeq; and the body after the header
// section never changes the verdict, only its size does.

#include "support/fuzz_input.h"

#include "sip/engine/linphone_front_door.h"
#include "sip/engine/linphone_header_section.h"
#include "sip/engine/linphone_options_answer.h"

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

// The headers of a section, by name (as written) and value, in order.
QList<std::pair<QByteArray, QByteArray>> headersOf(const LinphoneHeaderSection &section)
{
    QList<std::pair<QByteArray, QByteArray>> headers;
    for (const LinphoneHeaderSection::Header &header : section.headers())
        headers.append({header.name.toByteArray(), header.value.toByteArray()});
    return headers;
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

    const LinphoneHeaderSection section(datagram);
    const qsizetype body = section.size();
    if (verdict == Door::Verdict::keep && !section.isKeepAlive()) {
        const QByteArray forStack = Door::datagramForStack(datagram);
        const LinphoneHeaderSection given(forStack);
        require(given.isComplete() && given.fault() == LinphoneHeaderSection::Fault::none
                        && !given.hasBareLineFeeds(),
                "the stack is given a whole header section of CRLF lines");
        require(forStack.startsWith(given.canonical()),
                "the stack is given the section as the door reads it");
        require(given.firstLine() == section.firstLine(), "the first line is kept");
        // The same headers with the same values, and a Content-Length where none was.
        QList<std::pair<QByteArray, QByteArray>> expected = headersOf(section);
        const bool counted = !section.values("content-length", "l").isEmpty();
        if (!counted && body < datagram.size())
            expected.append({"Content-Length", QByteArray::number(datagram.size() - body)});
        require(headersOf(given) == expected, "a kept message means what it meant");
        // Its body is what its Content-Length counts.
        const qint64 length = Door::contentLength(given.canonical());
        require(forStack.size() - given.size() == length,
                "the stack's body is the Content-Length's", QString::number(length));
        require(QByteArrayView(forStack).sliced(given.size())
                        == QByteArrayView(datagram).sliced(body, length),
                "the body is kept as it came");
        require(given.firstLine().size() <= Door::longestStartLine,
                "a kept datagram has no overlong first line");
        for (const LinphoneHeaderSection::Header &header : given.headers())
            require(header.name.size() + 2 + header.value.size() <= Door::longestHeader,
                    "a kept datagram has no overlong header");
        const Door::Verdict again = Door::judge(forStack, forStack.size(), from, admitted());
        require(again == Door::Verdict::keep, "what the stack is given is kept again",
                Door::reason(again));
        require(Door::datagramForStack(forStack) == forStack,
                "what the stack is given is given again as it is");
        // A ping the door answers: with its own Call-ID and CSeq.
        const QByteArray pong = LinphoneOptionsAnswer::forDatagram(datagram, from, 5060);
        if (!pong.isEmpty()) {
            const LinphoneHeaderSection answer(pong);
            require(answer.isComplete() && answer.fault() == LinphoneHeaderSection::Fault::none
                            && answer.firstLine() == "SIP/2.0 200 OK",
                    "a ping's answer is a whole 200");
            require(answer.values("call-id") == section.values("call-id", "i")
                            && answer.values("cseq") == section.values("cseq"),
                    "a ping's answer has its Call-ID and CSeq");
        }
    }
    // Whatever follows the header section is the body, which the bounds do not read: only its
    // size counts, against the Content-Length.
    if (body < datagram.size()) {
        const QByteArray other = datagram.first(body) + QByteArray(datagram.size() - body, ';');
        require(Door::judgeContent(other, bodySize) == verdict,
                "the body's bytes never change the verdict", QString::number(int(verdict)));
    }
    return 0;
}

#include "sip/engine/linphone_options_answer.h"

#include "sip/engine/linphone_header_section.h"
#include "sip/engine/linphone_header_values.h"
#include "sip/engine/linphone_request_rules.h"

#include <QCryptographicHash>

#include <algorithm>
#include <cctype>
#include <optional>

namespace {
using namespace LinphoneHeaderValues;

// The one value of the headers of this name, or none when there are none or several.
std::optional<QByteArrayView> single(const LinphoneHeaderSection &section, QByteArrayView name,
                                     QByteArrayView compact = {})
{
    const QList<QByteArrayView> found = section.values(name, compact);
    if (found.size() != 1 || found.first().isEmpty())
        return std::nullopt;
    return found.first();
}

// Whether an address header's value has a parameter of this name after its address.
bool hasAddressParameter(QByteArrayView value, QByteArrayView name)
{
    const qsizetype close = value.indexOf('>');
    const QByteArrayView parameters = close < 0 ? value : value.sliced(close + 1);
    for (qsizetype at = parameters.indexOf(';'); at >= 0; at = parameters.indexOf(';', at + 1)) {
        const QByteArrayView rest = trimmed(parameters.sliced(at + 1));
        if (holdsAt(rest, 0, name)
            && (rest.size() == name.size() || !isTokenCharacter(rest[name.size()])))
            return true;
    }
    return false;
}

// Printable ASCII alone: where the stack's parser reads other bytes (raw UTF-8 in a display
// name), it decides.
bool isPlain(QByteArrayView text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
}

// An address header's value whose address is a SIP URI with a host, as the stack reads one
// (a URI without a host, "sip::5060", it does not).
bool hasSipAddress(QByteArrayView value)
{
    const qsizetype open = value.indexOf('<');
    QByteArrayView uri = open < 0 ? trimmed(value) : value.sliced(open + 1);
    uri = uri.first(findAny(uri, 0, open < 0 ? ";" : ">"));
    qsizetype at = holdsAt(uri, 0, "sips:") ? 5 : holdsAt(uri, 0, "sip:") ? 4 : -1;
    if (at < 0)
        return false;
    uri = uri.sliced(at);
    uri = uri.first(findAny(uri, 0, ";?"));
    const qsizetype user = uri.lastIndexOf('@');
    const QByteArrayView hostPort = user < 0 ? uri : uri.sliced(user + 1);
    if (hostPort.isEmpty()
        || !(std::isalnum(static_cast<unsigned char>(hostPort[0])) || hostPort[0] == '['))
        return false;
    const qsizetype close = hostPort.indexOf(']');
    const qsizetype colon = hostPort.indexOf(':', close < 0 ? 0 : close);
    return colon < 0 || number(hostPort.sliced(colon + 1), highestPort + 1) > 0;
}

// A top Via the answer can go back by as the stack's would: over UDP, with an RFC 3261 branch.
bool isAnswerable(QByteArrayView via)
{
    qsizetype at = via.indexOf('/');
    at = at < 0 ? -1 : via.indexOf('/', at + 1);
    if (at < 0)
        return false;
    const QByteArrayView transport =
            trimmed(via.sliced(at + 1, findAny(via, at + 1, " \t") - at - 1));
    return transport.size() == 3 && holdsAt(transport, 0, "udp")
            && parameter(via, "branch").startsWith("z9hG4bK");
}

// A Via value's sent-by host (an IPv6 reference without its brackets).
QByteArrayView viaHost(QByteArrayView via)
{
    qsizetype at = 0;
    for (int slash = 0; slash < 2; ++slash)
        at = via.indexOf('/', at) + 1;
    at = findAny(via, at, " \t");
    while (at < via.size() && isWhitespace(via[at]))
        ++at;
    if (at < via.size() && via[at] == '[') {
        const qsizetype close = via.indexOf(']', at);
        return close < 0 ? QByteArrayView() : via.sliced(at + 1, close - at - 1);
    }
    return via.sliced(at, findAny(via, at, ":; \t") - at);
}

// The top Via value as the answer carries it: where the request came from written into it.
QByteArray answeredVia(QByteArrayView via, const QHostAddress &source, quint16 port)
{
    bool v4 = false;
    const quint32 v4Address = source.toIPv4Address(&v4);
    const QByteArray address = (v4 ? QHostAddress(v4Address) : source).toString().toLatin1();
    QByteArray written = via.toByteArray();
    bool rport = false;
    for (qsizetype at = written.indexOf(';'); at >= 0; at = written.indexOf(';', at + 1)) {
        qsizetype start = at + 1;
        while (start < written.size() && isWhitespace(written[start]))
            ++start;
        const qsizetype end = findAny(written, start, ";, \t=");
        if (end - start != 5 || !holdsAt(written, start, "rport"))
            continue;
        rport = true;
        // A bare rport is given the port; one with a value is left as it is.
        if (end == written.size() || written[end] != '=')
            written.insert(end, "=" + QByteArray::number(port));
        break;
    }
    if (rport || viaHost(via) != address)
        written += ";received=" + address;
    return written;
}
} // namespace

QByteArray LinphoneOptionsAnswer::forDatagram(QByteArrayView datagram, const QHostAddress &source,
                                              quint16 port)
{
    const LinphoneHeaderSection section(datagram);
    if (section.fault() != LinphoneHeaderSection::Fault::none || !section.isComplete()
        || section.method() != "OPTIONS")
        return {};
    // No body: none counted, and none after the section where no Content-Length counts it.
    const QList<QByteArrayView> lengths = section.values("content-length", "l");
    if (lengths.size() > 1 || (lengths.size() == 1 && number(lengths.first(), 2) != 0)
        || (lengths.isEmpty() && !trimmed(datagram.sliced(section.size())).isEmpty()))
        return {};
    const auto from = single(section, "from", "f");
    const auto to = single(section, "to", "t");
    const auto callId = single(section, "call-id", "i");
    const auto cseq = single(section, "cseq");
    if (!from || !to || !callId || !cseq || !isCSeq(*cseq, "OPTIONS")
        || hasAddressParameter(*to, "tag") || !hasSipAddress(*from) || !hasSipAddress(*to))
        return {};
    for (const QByteArrayView part : {*from, *to, *callId, *cseq}) {
        if (!isPlain(part))
            return {};
    }
    QList<QByteArrayView> vias;
    for (const QByteArrayView header : section.values("via", "v")) {
        for (const QByteArrayView via : values(header))
            vias.append(trimmed(via));
    }
    if (vias.isEmpty() || !isVia(vias.first()) || !isAnswerable(vias.first()))
        return {};

    QCryptographicHash hash(QCryptographicHash::Sha1);
    for (const QByteArrayView part : {vias.first(), *from, *callId, *cseq})
        hash.addData(part);
    QByteArray answer =
            "SIP/2.0 200 OK\r\nVia: " + answeredVia(vias.first(), source, port) + "\r\n";
    for (qsizetype i = 1; i < vias.size(); ++i)
        answer += "Via: " + vias.at(i).toByteArray() + "\r\n";
    answer += "From: " + from->toByteArray() + "\r\nTo: " + to->toByteArray() + ";tag=ping-"
            + hash.result().toHex().first(12) + "\r\nCall-ID: " + callId->toByteArray()
            + "\r\nCSeq: " + cseq->toByteArray()
            + "\r\nAllow: " + LinphoneRequestRules::allowedMethods()
            + "\r\nAccept: application/sdp\r\nContent-Length: 0\r\n\r\n";
    return answer;
}

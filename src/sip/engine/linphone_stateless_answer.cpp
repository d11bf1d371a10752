#include "sip/engine/linphone_stateless_answer.h"

#include <QCryptographicHash>

namespace {
// What every To tag of these answers starts with.
constexpr QByteArrayView tagPrefix = "refused-";

QByteArray textOf(void *header)
{
    if (!header)
        return {};
    char *text = belle_sip_object_to_string(header);
    const QByteArray value(text ? text : "");
    belle_sip_free(text);
    return value;
}
} // namespace

QByteArray LinphoneStatelessAnswer::tagFor(belle_sip_request_t *request)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    for (const char *name : {"Via", "From", "Call-ID", "CSeq"})
        hash.addData(textOf(belle_sip_message_get_header(BELLE_SIP_MESSAGE(request), name)));
    return tagPrefix.toByteArray() + hash.result().toHex().first(12);
}

bool LinphoneStatelessAnswer::acksOne(belle_sip_request_t *request)
{
    if (QByteArrayView(belle_sip_request_get_method(request)) != "ACK")
        return false;
    const auto *to = belle_sip_message_get_header_by_type(request, belle_sip_header_to_t);
    const char *tag = to ? belle_sip_header_to_get_tag(to) : nullptr;
    return tag && QByteArrayView(tag).startsWith(tagPrefix);
}

belle_sip_response_t *LinphoneStatelessAnswer::make(belle_sip_request_t *request, int status,
                                                    const QHostAddress &source, quint16 port)
{
    belle_sip_response_t *response = belle_sip_response_create_from_request(request, status);
    auto *to = belle_sip_message_get_header_by_type(response, belle_sip_header_to_t);
    if (to && !belle_sip_header_to_get_tag(to))
        belle_sip_header_to_set_tag(to, tagFor(request).constData());
    if (auto *via = belle_sip_message_get_header_by_type(response, belle_sip_header_via_t)) {
        bool v4 = false;
        const quint32 v4Address = source.toIPv4Address(&v4);
        const QByteArray address = (v4 ? QHostAddress(v4Address) : source).toString().toLatin1();
        const char *host = belle_sip_header_via_get_host(via);
        if (!host || address != host)
            belle_sip_header_via_set_received(via, address.constData());
        if (belle_sip_parameters_has_parameter(BELLE_SIP_PARAMETERS(via), "rport"))
            belle_sip_header_via_set_rport(via, int(port));
    }
    belle_sip_message_add_header(BELLE_SIP_MESSAGE(response),
                                 BELLE_SIP_HEADER(belle_sip_header_content_length_create(0)));
    return response;
}

QByteArray LinphoneStatelessAnswer::text(belle_sip_response_t *response)
{
    return textOf(response);
}

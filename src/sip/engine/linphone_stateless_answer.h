#pragma once

#include <belle-sip/belle-sip.h>

#include <QByteArray>
#include <QHostAddress>

// The answer to a request the front door refuses, sent as it is, outside any transaction: made
// of the request's own Via, From, To, Call-ID and CSeq, with a To tag of its own when the
// request has none, and where it came from written into its top Via (`received`, and `rport`
// when the request asks for it), as RFC 3261 §8.2.6 and RFC 3581 have it. The stack never
// learns of it: no transaction is made that a later request could meet, and no dialog sees it,
// so a refused BYE ends nothing and a refused CANCEL leaves the INVITE it names to its own
// CANCEL. A copy sent again is answered the same, tag and all.
class LinphoneStatelessAnswer
{
public:
    // The answer with `status` to `request` (a parse of the refused request's lines, see
    // LinphoneStandIn::forAnswer), which came from `source`:`port`. The caller owns it.
    static belle_sip_response_t *make(belle_sip_request_t *request, int status,
                                      const QHostAddress &source, quint16 port);
    // The answer as it goes on the wire.
    static QByteArray text(belle_sip_response_t *response);
    // The To tag of an answer to a request without one: the same for every copy of the
    // request.
    static QByteArray tagFor(belle_sip_request_t *request);
    // Whether `request` is the ACK of such an answer to an INVITE (its To tag is one of
    // tagFor()'s): it ends there, as no transaction of the stack's knows the answer.
    static bool acksOne(belle_sip_request_t *request);
};

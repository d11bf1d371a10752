#pragma once

#include "support/kamailio_server.h"

#include "sip/accounts/sip_account.h"

// The stored account "受付" of the user "alice" (password "alicepw") at a KamailioServer, on its
// SIP port: what the app registers in tests that run it against kamailio.
inline SipAccount aliceAtKamailio(const KamailioServer &server, const QString &transport = "UDP",
                                  DtmfMode dtmfMode = DtmfMode::auto_)
{
    const QString domain = KamailioServer::domain();
    return SipAccount::create({.label = "受付",
                               .server = domain + ":" + QString::number(server.sipPort()),
                               .sipUri = "sip:alice@" + domain,
                               .sipDomain = domain,
                               .password = "alicepw",
                               .displayName = "Alice",
                               .transport = transport,
                               .advanced = {.dtmfMode = dtmfMode}});
}

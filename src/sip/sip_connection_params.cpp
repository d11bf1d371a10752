#include "sip/sip_connection_params.h"

#include "sip/accounts/sip_account.h"

// Apart from the registration chain, so that what only derives an account's connection (the
// account store) links without the engine.
SipConnectionParams deriveConnection(const SipAccount &account)
{
    SipConnectionParams params;
    params.host = account.serverHost();
    params.port = account.serverPortEffective();
    params.transport = transportTypeFromText(account.transport());
    params.username = account.authUsername();
    params.domain = sipUriDomainPart(account.sipUri()).value_or(params.host);
    return params;
}

#include "sip/accounts/registration_chain.h"

namespace {

Completion &chainEnd()
{
    static Completion end = [] {
        Completion completed;
        completed.complete();
        return completed;
    }();
    return end;
}

QCoro::Task<> initializeAndRegister(SipClient client, SipAccount account, QString userAgent)
{
    const SipConnectionParams connection = deriveConnection(account);
    co_await client.initialize(connection.host, connection.port,
                               transportTypeName(connection.transport), account.allowBadCert(),
                               userAgent, account.codecs(), dtmfModeName(account.dtmfMode()));
    co_await client.registerPrimary(
            connection.username, account.password(), connection.domain, account.displayName(),
            keepAliveMethodName(account.keepAliveMethod()), account.keepAliveInterval());
}

} // namespace

std::pair<Completion, Completion> RegistrationChainDetail::appendLink()
{
    Completion predecessor = chainEnd();
    Completion link;
    chainEnd() = link;
    return {predecessor, link};
}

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

QCoro::Task<> registerSipAccount(SipClient client, SipAccount account, QString userAgent)
{
    std::function<QCoro::Task<>()> task = [client, account, userAgent] {
        return initializeAndRegister(client, account, userAgent);
    };
    co_await serializeRegistration<void>(std::move(task));
}

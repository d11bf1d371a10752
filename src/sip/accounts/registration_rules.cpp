/*
 * Picks the organisation's extension from stored accounts, reads the host out of a SIP URI, and
 * decides from the transport whether an account needs a hub login. selectHubOrgAccount keeps
 * accounts of origin org, prefers the one flagged as PBX extension, and falls back on the hub host
 * or on a lone organisation account.
 */
#include "sip/accounts/registration_rules.h"

#include "sip/accounts/kiosk_account.h"
#include "utils/debug_logger.h"

namespace {

void log(const QString &message)
{
    DebugLogger::instance().log(QStringLiteral("[account-select] ") + message);
}

// Both sides are lower-cased and serverHost has already dropped any port, so PBX.example.jp:5060
// matches a hub host of pbx.example.jp.
QList<SipAccount> matchingHost(const QList<SipAccount> &accounts, const QString &hubHost)
{
    QList<SipAccount> matching;
    for (const SipAccount &account : accounts) {
        if (account.serverHost().toLower() == hubHost.toLower())
            matching.append(account);
    }
    return matching;
}

} // namespace

std::optional<SipAccount> selectHubOrgAccount(const QList<SipAccount> &accounts,
                                              const std::optional<QString> &hubHost)
{
    const bool hasHubHost = hubHost && !hubHost->isEmpty();
    const QString hubHostText = hubHost ? *hubHost : QStringLiteral("null");

    QList<SipAccount> orgs;
    QList<SipAccount> extensions;
    for (const SipAccount &account : accounts) {
        if (account.origin() != AccountOrigin::org)
            continue;
        orgs.append(account);
        if (account.isPbxExtension())
            extensions.append(account);
    }
    if (orgs.isEmpty()) {
        log(QStringLiteral("selectHubOrgAccount → null (no org accounts among %1)")
                    .arg(accounts.size()));
        return std::nullopt;
    }
    // A single flagged extension wins even when a hub host names another server.
    if (extensions.size() == 1)
        return extensions.first();
    if (extensions.isEmpty()) {
        if (hasHubHost) {
            const QList<SipAccount> matching = matchingHost(orgs, *hubHost);
            if (!matching.isEmpty())
                return matching.first();
            log(QStringLiteral("selectHubOrgAccount → null (no isPbxExtension; hubHost=%1 not "
                               "found among %2 org accounts)")
                        .arg(hubHostText, QString::number(orgs.size())));
            return std::nullopt;
        }
        // Without a hub host, two or more organisation accounts give none rather than a guess.
        if (orgs.size() == 1)
            return orgs.first();
        log(QStringLiteral("selectHubOrgAccount → null (no isPbxExtension, no hubHost, orgs=%1 "
                           "ambiguous)")
                    .arg(orgs.size()));
        return std::nullopt;
    }
    // With several extensions only the hub host can choose, and the first match in list order is
    // taken.
    if (hasHubHost) {
        const QList<SipAccount> matching = matchingHost(extensions, *hubHost);
        if (!matching.isEmpty())
            return matching.first();
    }
    log(QStringLiteral("selectHubOrgAccount → null (own extensions=%1 but no hubHost match; "
                       "hubHost=%2)")
                .arg(QString::number(extensions.size()), hubHostText));
    return std::nullopt;
}

std::optional<QString> hostFromSipUri(const std::optional<QString> &uri)
{
    if (!uri || uri->isEmpty())
        return std::nullopt;
    const std::optional<QString> domainPart = sipUriDomainPart(*uri);
    if (!domainPart)
        return std::nullopt;
    const QString host =
            domainPart->section(QLatin1Char(';'), 0, 0).section(QLatin1Char(':'), 0, 0).trimmed();
    if (host.isEmpty())
        return std::nullopt;
    return host;
}

bool accountRequiresLogin(const QString &transport)
{
    // Any transport text that does not read as UDP needs a login.
    return transportTypeFromText(transport) != TransportType::udp;
}

bool isAccountUsable(const SipAccount &account, bool loggedIn)
{
    // The kiosk's account belongs to the device, which never holds a hub login: it is usable
    // over any transport.
    return loggedIn || isKioskAccount(account) || !accountRequiresLogin(account.transport());
}

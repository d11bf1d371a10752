#pragma once

#include "sip/accounts/sip_account.h"

#include <QList>
#include <QString>

#include <optional>

// Which stored account is the organisation's extension, the host of a SIP URI, and which
// accounts need a hub login.

// The organisation's extension among the accounts (origin org). One account marked as the
// PBX extension is chosen outright; otherwise the hub host (when present and not empty)
// picks by the account's server host, ignoring case and port, and without one a single
// organisation account is chosen. Every "none" is logged with "[account-select] ".
std::optional<SipAccount> selectHubOrgAccount(const QList<SipAccount> &accounts,
                                              const std::optional<QString> &hubHost = std::nullopt);

// The host of a SIP URI: after a leading "sip:" and the first "@", cut at the first ";" and
// ":", trimmed; none for an empty URI, a URI without "@" or an empty host.
std::optional<QString> hostFromSipUri(const std::optional<QString> &uri);

// TCP and TLS accounts need a hub login (the transport compared upper-cased), all but the
// kiosk's own account (known by its id), which is usable over any transport without one.
bool accountRequiresLogin(const QString &transport);
bool isAccountUsable(const SipAccount &account, bool loggedIn);

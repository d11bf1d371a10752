#pragma once

#include "sip/accounts/kiosk_account.h"
#include "sip/accounts/sip_account.h"

#include <QJsonObject>
#include <QString>

// The kiosk account from the hub's credentials ("host", "port", "username", "domain",
// "password", "transport"): a local account with one codec (PCMU), OPTIONS keep-alive every
// 15 seconds and automatic DTMF. The SIP URI is the user name as sent, unless a "domain" other
// than the host came with it: then "sip:<username>@<domain>", so that the registration goes to
// that domain and not to the host.
SipAccount sipAccountFromKioskCredentials(const QJsonObject &credentials, const QString &label);

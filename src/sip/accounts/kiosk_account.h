#pragma once

#include "sip/accounts/sip_account.h"

#include <QLatin1String>

// The id of the one account a kiosk device holds, provisioned from the hub without a user
// login. The account belongs to the device, not to a hub user: the sync never sends it to the
// user's hub accounts and a logout never removes it as a synced one. It is known by this id
// alone, which every stored kiosk account already carries.
inline constexpr QLatin1String kioskAccountId{"kiosk-device-account"};

inline bool isKioskAccount(const SipAccount &account)
{
    return account.id() == kioskAccountId;
}

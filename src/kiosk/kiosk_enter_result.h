#pragma once

#include "sip/accounts/sip_account.h"

#include <QString>

#include <optional>

enum class KioskEnterStatus { success, invalidQr, alreadyRegistered, failed };

// What a scanned provisioning code gave: on success the kiosk account to install and its exit
// PIN (empty when the hub sent none).
struct KioskEnterResult
{
    KioskEnterStatus status = KioskEnterStatus::failed;
    std::optional<SipAccount> account;
    std::optional<QString> kioskPin;
};

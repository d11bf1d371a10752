#pragma once

#include "sip/advanced_settings.h"

#include <QStringList>

// Technical settings with every member unlike its default, for the tests that go through
// AdvancedSettings::keys(): a new member needs its value here (the key table test says so).
inline AdvancedSettings advancedSettingsSample()
{
    AdvancedSettings sample;
    sample.allowBadCert = true;
    sample.keepAliveMethod = KeepAliveMethod::stun;
    sample.keepAliveInterval = 120;
    sample.dtmfMode = DtmfMode::rfc2833;
    sample.codecs = QStringList({"GSM/8000", "PCMU/8000"});
    return sample;
}

// The engine methods that carry a part's arguments (as SipClient sends them): the line's with
// every server, the core's only at "initialize", the account's with every account.
inline QStringList engineMethodsOf(AdvancedSettings::EnginePart part)
{
    switch (part) {
    case AdvancedSettings::EnginePart::line:
        return {"initialize", "registerAccount"};
    case AdvancedSettings::EnginePart::core:
        return {"initialize"};
    case AdvancedSettings::EnginePart::account:
        return {"register", "registerAccount"};
    }
    return {};
}

#pragma once

#include "sip/accounts/sip_account_vocabulary.h"

#include <QMetaType>
#include <QStringList>

// The technical settings of one account as the advanced settings page hands them back.
struct AdvancedSettings
{
    KeepAliveMethod keepAliveMethod = KeepAliveMethod::options;
    int keepAliveInterval = 15; // seconds
    bool allowBadCert = false;
    DtmfMode dtmfMode = DtmfMode::auto_;
    QStringList codecs; // most preferred first
};

Q_DECLARE_METATYPE(AdvancedSettings)

#pragma once

#include <QString>

// The plain credentials of one synced account.
struct SipAccountSecret
{
    QString sipUri;
    QString password;

    bool operator==(const SipAccountSecret &other) const = default;
};

#pragma once

// A registration the registrar refused for the account itself: 401 and 407 for its
// credentials, 403 for its rights. The same request would only be refused again (and a
// registrar that bans addresses after repeated refusals would ban the office), so neither the
// app's schedule nor the SIP stack's own timer sends it again: the account waits until the user
// changes it or the network comes back.
constexpr bool isRefusalOfTheAccount(int sipCode)
{
    return sipCode == 401 || sipCode == 403 || sipCode == 407;
}

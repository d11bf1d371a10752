#pragma once

// Where the application connects features that must not include each other's folders:
//  - the SIP side's data synced for the signed-in user (accounts, the organisation's
//    registration status, directory and caller-ID prefixes) goes with the hub login: a login as
//    another user and a logout remove it, so the login service needs to know nothing of SIP;
//  - a logout the user confirmed during a call waits for the call's end, told by the SIP side;
//  - what the key store left unknown or undone (a login, a password, a removal) is asked again,
//    by the login service and the account store, whenever the key store answers again;
//  - the room calls pick a number from the phone's directory, which itself opens rooms, so the
//    room screen is handed the directory page rather than including it.
// The application object installs it once, before any screen exists.
namespace FeatureWiring {

void install();

} // namespace FeatureWiring

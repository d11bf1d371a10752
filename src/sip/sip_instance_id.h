#pragma once

#include <QString>

#include <optional>

// The device's SIP instance id for one account: the "+sip.instance" of its registrations (RFC
// 5626). It is made once and kept in the preferences while the account is stored (the account
// store removes it with the account), so that every start and every new engine registers as
// the same device; a registrar that keeps bindings across its own restarts then replaces the
// old contact instead of keeping it as a second device (and forking calls to it). Keyed by the
// account's user and domain.
namespace SipInstanceId {

// The id for the account, a UUID without braces, made and stored at its first use. None while
// the preferences are not open (the engine then lets the stack make one for the run). A stored
// value that is not a UUID is replaced; an id that cannot be stored is kept in memory, so that
// every registration of the run uses the one made, and the failure is logged.
std::optional<QString> forAccount(const QString &username, const QString &domain);

// The preferences key of the account's id.
QString keyFor(const QString &username, const QString &domain);

// Forgets what this run holds in memory for the key (the account left the store).
void forgetInMemory(const QString &key);

} // namespace SipInstanceId

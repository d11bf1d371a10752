/*
 * Builds a local SipAccount from a hub record and its plain secret, copying every field across.
 */
#include "sip/sync/decrypted_remote_account.h"

SipAccount DecryptedRemoteAccount::toLocalAccount(const QString &id, bool preserveSyncOptOut) const
{
    const bool org = _remote.isOrg();
    SipAccount::Fields f;
    f.id = id;
    f.label = _remote.label();
    f.server = _remote.serverWithPort();
    f.sipUri = _secret.sipUri;
    f.password = _secret.password;
    f.sipDomain = _remote.sipDomain();
    f.displayName = _remote.displayName();
    // The hub writes the transport in lower case, while the local account keeps it upper case:
    // "udp" becomes "UDP".
    f.transport = _remote.transport().toUpper();
    f.advanced = _remote.advanced();
    f.syncId = _remote.syncId();
    f.origin = org ? AccountOrigin::org : AccountOrigin::hub;
    // An organisation record always gets false here, even when the caller asks to keep the
    // opt-out.
    f.syncOptOut = preserveSyncOptOut && !org;
    f.updatedAt = _remote.updatedAt();
    f.isPbxExtension = _remote.isPbxExtension();
    f.callerIdPrefixGroupId = _remote.callerIdPrefixGroupId();
    return SipAccount(std::move(f));
}

QStringList DecryptedRemoteAccount::normalizeCodecs(const QStringList &codecs)
{
    return supportedCodecIdsOrDefault(codecs);
}

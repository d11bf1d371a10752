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
    f.transport = _remote.transport().toUpper();
    f.advanced.allowBadCert = _remote.allowBadCert();
    f.advanced.keepAliveMethod = keepAliveMethodFromName(_remote.keepAliveMethod());
    f.advanced.keepAliveInterval = _remote.keepAliveInterval().value_or(15);
    f.advanced.dtmfMode = dtmfModeFromName(_remote.dtmfMode());
    f.advanced.codecs = normalizeCodecs(_remote.codecs());
    f.syncId = _remote.syncId();
    f.origin = org ? AccountOrigin::org : AccountOrigin::hub;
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

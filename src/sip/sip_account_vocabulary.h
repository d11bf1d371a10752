#pragma once

#include "sip/engine/engine_vocabulary.h"
#include "utils/name_table.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The small vocabulary around SipAccount: the codec table, the enums stored in the account JSON
// and sent to the engine by their value names (the engine channel's own words), and the default
// SIP port.

// One audio codec the engine offers: `id` is stored and sent to the engine, `label` is shown.
struct AudioCodec
{
    QString id;
    QString label;
};

// The six codecs, in this order: PCMU, PCMA, G722, GSM, iLBC, speex (all at 8000 Hz).
const QList<AudioCodec> &supportedAudioCodecs();
bool isSupportedAudioCodecId(const QString &id);
// "PCMU/8000", the codec every account falls back to.
QString defaultAudioCodecId();
// The ids of the codec table among `ids`, in their order (repeats kept); nothing left gives
// the default codec alone.
QStringList supportedCodecIdsOrDefault(const QStringList &ids);

// local: made on this device; hub: the user's personal account synced with the hub; org:
// distributed by the organisation through the hub.
enum class AccountOrigin { local, hub, org };

inline constexpr auto accountOriginNames = nameTable<AccountOrigin>({
        {AccountOrigin::local, "local"},
        {AccountOrigin::hub, "hub"},
        {AccountOrigin::org, "org"},
});

// KeepAliveMethod, DtmfMode and TransportType are the engine channel's own words
// (sip/engine/engine_vocabulary.h). The account stores the first two by name and its transport
// as a text ("UDP", "TCP" or "TLS") that deriveConnection turns into a TransportType.

QString keepAliveMethodName(KeepAliveMethod method);
QString dtmfModeName(DtmfMode mode);
QString accountOriginName(AccountOrigin origin);
QString transportTypeName(TransportType transport);

// Texts read back exactly (case-sensitive): an unknown text, or none, gives the first value
// (options, auto_, local).
KeepAliveMethod keepAliveMethodFromName(const std::optional<QString> &name);
DtmfMode dtmfModeFromName(const std::optional<QString> &name);
AccountOrigin accountOriginFromName(const std::optional<QString> &name);
// The account's transport text, upper-cased: "TCP" gives tcp, "TLS" tls, anything else udp.
TransportType transportTypeFromText(const QString &transport);

// 5061 when the upper-cased transport is "TLS", else 5060.
int defaultSipPortForTransport(const QString &transport);

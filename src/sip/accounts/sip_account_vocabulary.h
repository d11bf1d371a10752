#pragma once

#include <QList>
#include <QString>

#include <optional>

// The small vocabulary around SipAccount: the codec table, the enums stored in the account JSON
// and sent to the engine by their value names, and the default SIP port.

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

enum class KeepAliveMethod { options, crlf, stun, none };

// `auto` is a C++ keyword, so that value is spelled auto_; its name is still "auto".
enum class DtmfMode { auto_, rfc2833, sipInfo, inband };

// local: made on this device; hub: the user's personal account synced with the hub; org:
// distributed by the organisation through the hub.
enum class AccountOrigin { local, hub, org };

// The engine's view of the transport; the account stores a text instead.
enum class TransportType { udp, tcp, tls };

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

/*
 * Holds the fixed codec table and the conversions between the account's enums and their stored
 * names. Name lookups and reads delegate to the name tables, each read with its own fallback
 * value. The transport alone is read from free text, by comparing upper-cased text.
 */
#include "sip/sip_account_vocabulary.h"

const QList<AudioCodec> &supportedAudioCodecs()
{
    // Built once, on the first call, and shared by reference with every later caller.
    static const QList<AudioCodec> codecs = {
            {QStringLiteral("PCMU/8000"), QStringLiteral("PCMU (G.711 μ-law)")},
            {QStringLiteral("PCMA/8000"), QStringLiteral("PCMA (G.711 A-law)")},
            {QStringLiteral("G722/8000"), QStringLiteral("G.722 (広帯域)")},
            {QStringLiteral("GSM/8000"), QStringLiteral("GSM")},
            {QStringLiteral("iLBC/8000"), QStringLiteral("iLBC")},
            {QStringLiteral("speex/8000"), QStringLiteral("Speex (8kHz)")},
    };
    return codecs;
}

bool isSupportedAudioCodecId(const QString &id)
{
    // Exact, case-sensitive match on the id; labels are never compared.
    for (const AudioCodec &codec : supportedAudioCodecs()) {
        if (codec.id == id)
            return true;
    }
    return false;
}

QString defaultAudioCodecId()
{
    // Must stay an id of the table above, since supportedCodecIdsOrDefault appends it without
    // checking.
    return QStringLiteral("PCMU/8000");
}

QStringList supportedCodecIdsOrDefault(const QStringList &ids)
{
    // For example ["G722/8000", "opus/48000", "PCMU/8000"] keeps G722 and PCMU in that order,
    // while ["pcmu/8000"] keeps nothing and gives ["PCMU/8000"].
    QStringList kept;
    for (const QString &id : ids) {
        if (isSupportedAudioCodecId(id))
            kept.append(id);
    }
    if (kept.isEmpty())
        kept.append(defaultAudioCodecId());
    return kept;
}

QString keepAliveMethodName(KeepAliveMethod method)
{
    return keepAliveMethodNames.nameOf(method);
}

QString dtmfModeName(DtmfMode mode)
{
    return dtmfModeNames.nameOf(mode);
}

QString accountOriginName(AccountOrigin origin)
{
    return accountOriginNames.nameOf(origin);
}

QString transportTypeName(TransportType transport)
{
    return transportTypeNames.nameOf(transport);
}

KeepAliveMethod keepAliveMethodFromName(const std::optional<QString> &name)
{
    return keepAliveMethodNames.fromName(name, KeepAliveMethod::options);
}

DtmfMode dtmfModeFromName(const std::optional<QString> &name)
{
    return dtmfModeNames.fromName(name, DtmfMode::auto_);
}

AccountOrigin accountOriginFromName(const std::optional<QString> &name)
{
    return accountOriginNames.fromName(name, AccountOrigin::local);
}

TransportType transportTypeFromText(const QString &transport)
{
    // So "tls" and "Tls" both give tls, and an empty text gives udp.
    const QString upper = transport.toUpper();
    if (upper == QLatin1String("TCP"))
        return TransportType::tcp;
    if (upper == QLatin1String("TLS"))
        return TransportType::tls;
    return TransportType::udp;
}

int defaultSipPortForTransport(const QString &transport)
{
    return defaultSipPort(transportTypeFromText(transport));
}

/*
 * Maps the account vocabulary between enums and the texts stored in the account JSON, and holds
 * the fixed codec table. Each enum has a name function and a parser. For each enum, a name written
 * by the name function reads back to the same value. Any other text, or none at all, falls back to
 * options, auto_ or local. Transport parsing differs from the others: it upper-cases the text
 * before comparing, and the default SIP port is derived from that parse.
 */
#include "sip/accounts/sip_account_vocabulary.h"

const QList<AudioCodec> &supportedAudioCodecs()
{
    // Built once on first call as a function-local static and returned by reference, so every
    // caller shares one list; the order written here is the order callers see.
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
    // A linear scan comparing ids exactly and case-sensitively: "PCMU/8000" is supported,
    // "pcmu/8000" is not.
    for (const AudioCodec &codec : supportedAudioCodecs()) {
        if (codec.id == id)
            return true;
    }
    return false;
}

QString defaultAudioCodecId()
{
    // Matches the first entry of the codec table, so isSupportedAudioCodecId accepts it.
    return QStringLiteral("PCMU/8000");
}

QString keepAliveMethodName(KeepAliveMethod method)
{
    switch (method) {
    case KeepAliveMethod::options:
        return QStringLiteral("options");
    case KeepAliveMethod::crlf:
        return QStringLiteral("crlf");
    case KeepAliveMethod::stun:
        return QStringLiteral("stun");
    case KeepAliveMethod::none:
        return QStringLiteral("none");
    }
    // Reached only for a value outside the four enumerators, such as one cast from an int; it
    // gives the default name.
    return QStringLiteral("options");
}

QString dtmfModeName(DtmfMode mode)
{
    switch (mode) {
    case DtmfMode::auto_:
        return QStringLiteral("auto");
    case DtmfMode::rfc2833:
        return QStringLiteral("rfc2833");
    case DtmfMode::sipInfo:
        return QStringLiteral("sipInfo");
    case DtmfMode::inband:
        return QStringLiteral("inband");
    }
    // As above: only a value outside the enumerators gets here, and it is named like auto_.
    return QStringLiteral("auto");
}

QString accountOriginName(AccountOrigin origin)
{
    switch (origin) {
    case AccountOrigin::local:
        return QStringLiteral("local");
    case AccountOrigin::hub:
        return QStringLiteral("hub");
    case AccountOrigin::org:
        return QStringLiteral("org");
    }
    // Only a value outside the enumerators gets here, and it is named like local.
    return QStringLiteral("local");
}

QString transportTypeName(TransportType transport)
{
    switch (transport) {
    case TransportType::udp:
        return QStringLiteral("udp");
    case TransportType::tcp:
        return QStringLiteral("tcp");
    case TransportType::tls:
        return QStringLiteral("tls");
    }
    // Only a value outside the enumerators gets here, and it is named like udp.
    return QStringLiteral("udp");
}

KeepAliveMethod keepAliveMethodFromName(const std::optional<QString> &name)
{
    // Comparing an empty std::optional with a string is false, so std::nullopt fails every test
    // and ends at options.
    if (name == QLatin1String("none"))
        return KeepAliveMethod::none;
    if (name == QLatin1String("crlf"))
        return KeepAliveMethod::crlf;
    if (name == QLatin1String("stun"))
        return KeepAliveMethod::stun;
    return KeepAliveMethod::options;
}

DtmfMode dtmfModeFromName(const std::optional<QString> &name)
{
    if (name == QLatin1String("rfc2833"))
        return DtmfMode::rfc2833;
    if (name == QLatin1String("sipInfo"))
        return DtmfMode::sipInfo;
    if (name == QLatin1String("inband"))
        return DtmfMode::inband;
    return DtmfMode::auto_;
}

AccountOrigin accountOriginFromName(const std::optional<QString> &name)
{
    if (name == QLatin1String("hub"))
        return AccountOrigin::hub;
    if (name == QLatin1String("org"))
        return AccountOrigin::org;
    return AccountOrigin::local;
}

TransportType transportTypeFromText(const QString &transport)
{
    // Upper-casing makes "tls", "Tls" and "TLS" all give tls, so the lower-case names from
    // transportTypeName read back too.
    const QString upper = transport.toUpper();
    if (upper == QLatin1String("TCP"))
        return TransportType::tcp;
    if (upper == QLatin1String("TLS"))
        return TransportType::tls;
    return TransportType::udp;
}

int defaultSipPortForTransport(const QString &transport)
{
    // Example: "tls" becomes "TLS", which gives tls and 5061; "udp", "" or "SCTP" give udp and
    // 5060.
    return transportTypeFromText(transport) == TransportType::tls ? 5061 : 5060;
}

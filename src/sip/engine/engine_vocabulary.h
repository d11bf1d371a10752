#pragma once

#include "utils/name_table.h"

// The settings words of the engine channel: "initialize", "register" and "registerAccount"
// name the transport, the keep-alive method and the DTMF mode by these names, exactly.

enum class TransportType { udp, tcp, tls };

enum class KeepAliveMethod { options, crlf, stun, none };

// `auto` is a C++ keyword, so that value is spelled auto_; its name is still "auto".
enum class DtmfMode { auto_, rfc2833, sipInfo, inband };

inline constexpr auto transportTypeNames = nameTable<TransportType>({
        {TransportType::udp, "udp"},
        {TransportType::tcp, "tcp"},
        {TransportType::tls, "tls"},
});

inline constexpr auto keepAliveMethodNames = nameTable<KeepAliveMethod>({
        {KeepAliveMethod::options, "options"},
        {KeepAliveMethod::crlf, "crlf"},
        {KeepAliveMethod::stun, "stun"},
        {KeepAliveMethod::none, "none"},
});

inline constexpr auto dtmfModeNames = nameTable<DtmfMode>({
        {DtmfMode::auto_, "auto"},
        {DtmfMode::rfc2833, "rfc2833"},
        {DtmfMode::sipInfo, "sipInfo"},
        {DtmfMode::inband, "inband"},
});

// The port a SIP server listens on when none is given: 5061 for TLS, else 5060.
constexpr int defaultSipPort(TransportType transport)
{
    return transport == TransportType::tls ? 5061 : 5060;
}

#pragma once

#include <QLatin1StringView>

// The codes of the failures that the engine channel answers (PlatformException::code()).
namespace EngineErrorCode {

// A method argument is missing, of the wrong kind or out of range.
inline constexpr QLatin1StringView invalidArgument("INVALID_ARGUMENT");
inline constexpr QLatin1StringView unknownMethod("UNKNOWN_METHOD");
// A method that needs "initialize" first.
inline constexpr QLatin1StringView notInitialized("NOT_INITIALIZED");
// The SIP stack refused or failed.
inline constexpr QLatin1StringView engineError("ENGINE_ERROR");
inline constexpr QLatin1StringView codecUnavailable("CODEC_UNAVAILABLE");
inline constexpr QLatin1StringView audioUnavailable("AUDIO_UNAVAILABLE");
inline constexpr QLatin1StringView noAccount("NO_ACCOUNT");
inline constexpr QLatin1StringView unknownAccount("UNKNOWN_ACCOUNT");
inline constexpr QLatin1StringView invalidDestination("INVALID_DESTINATION");
inline constexpr QLatin1StringView noCall("NO_CALL");
inline constexpr QLatin1StringView callInProgress("CALL_IN_PROGRESS");
inline constexpr QLatin1StringView invalidCallState("INVALID_CALL_STATE");
inline constexpr QLatin1StringView callFailed("CALL_FAILED");
// The engine went away before it served the call.
inline constexpr QLatin1StringView disposed("disposed");
// No engine is installed behind the channel.
inline constexpr QLatin1StringView noEngine("no_engine");
// The engine's module is missing or cannot be loaded.
inline constexpr QLatin1StringView moduleUnavailable("MODULE_UNAVAILABLE");

} // namespace EngineErrorCode

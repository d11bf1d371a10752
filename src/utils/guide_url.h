#pragma once

#include <QString>

// Pages of the hub's web guide, each a path under the hub base URL.
namespace GuidePath {
inline constexpr const char *usage = "/guide/usage";          // phone flavour
inline constexpr const char *chatUsage = "/guide/chat-usage"; // chat flavour
inline constexpr const char *chatRooms = "/guide/chat-usage#rooms";
inline constexpr const char *microphone = "/guide/microphone";
inline constexpr const char *sipSyncPersonal = "/guide/sip-sync#personal";
inline constexpr const char *chatAiAgent = "/guide/chat-ai-agent";
} // namespace GuidePath

// The hub base URL followed by a guide path.
QString guideUrl(const QString &path);

// Opens a page of the web guide in the default browser. Never throws: a refused launch is
// logged as "openGuideUrl: openExternalUrl returned false (<url>)", a failing one as
// "openGuideUrl failed (<url>)" with the error. Answers whether a browser took the page, for a
// caller that tells the user.
bool openGuideUrl(const QString &url);

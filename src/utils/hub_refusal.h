#pragma once

#include <QString>

#include <exception>

// Whether a failed hub request proves that the hub did not act on it, so that sending it again
// cannot make it happen twice. Only a refusal does: an answer with a 4xx status other than 408
// (the hub's validation, rights or limits; a 408 is a time-out somewhere on the way), or a
// request that never left this machine (the connection refused, the host not found, the TLS
// handshake failed). A time-out, a cut connection, a broken exchange, an answer past the size
// limit, a 5xx (a gateway's 502, 503 or 504 in front of a hub that may have acted), or a
// success status whose body could not be read prove nothing.
bool statusProvesRefusal(int status);
bool provesHubRefusal(const std::exception_ptr &failure);

// The one wording for a change whose outcome is not known yet, whatever its kind: "<change>が
// サーバーに届いたか、まだ確認できていません。" (`change` names it: "リアクション", "保存", …). The
// screen that says it frees its buttons and shows what the hub holds once it has read it back.
QString unknownOutcomeText(const QString &change);

// What a screen says of a failed change: a refusal (provesHubRefusal) gives `refusedPrefix`
// followed by userFacingError of the failure; anything else gives unknownOutcomeText(change).
QString changeFailureText(const QString &refusedPrefix, const QString &change,
                          const std::exception_ptr &failure);

#pragma once

#include <QString>

#include <qcorotask.h>

#include <optional>

class HubHttp;

// The hub's chat REST API. What the shell needs now: the flavour's unread total.
class ChatApiService
{
public:
    // GET "/api/chat/unread-count?flavor=<flavour>"; 200 or 201 gives "unread_count" truncated
    // (absent: 0), and throws for a body that is not an object or a count that is not a number
    // within the int range; any other status throws ApiException; network failures are thrown
    // as they come.
    static QCoro::Task<int> fetchChatUnreadCount();

    // POST "/api/broadcasting/auth" with {"socket_id", "channel_name"}: the signature that lets
    // this socket subscribe a private or presence channel. Status 200 gives the body's "auth"
    // text (nothing when the body holds none); another status, or any failure on the way, is
    // logged and gives nothing. Never throws: nothing means the channel is not subscribed.
    static QCoro::Task<std::optional<QString>> authorizeChannel(QString socketId,
                                                                QString channelName);

private:
    static HubHttp &_http();
};

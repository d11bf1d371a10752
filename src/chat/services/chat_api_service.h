#pragma once

#include <qcorotask.h>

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

private:
    static HubHttp &_http();
};

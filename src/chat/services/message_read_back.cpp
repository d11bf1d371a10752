/*
 * Walks a room's message pages from page 1 up to pagesAtMost and returns at the first page that
 * holds the message or reaches back past it.
 */
#include "chat/services/message_read_back.h"

#include "chat/services/chat_api_service.h"

QCoro::Task<MessageReadBack::Found> MessageReadBack::find(qint64 roomId, qint64 messageId)
{
    Found found;
    for (int page = 1; page <= pagesAtMost; ++page) {
        const QList<Message> messages = co_await ChatApiService::fetchMessages(roomId, page);
        bool reachesPast = messages.size() < ChatApiService::messagePageSize;
        for (const Message &message : messages) {
            if (message.id() == messageId) {
                found.state = State::held;
                found.copy = message;
                co_return found;
            }
            // A short page is the room's oldest. Ids fall going back, so when looking for message
            // 100, a full page of 130..101 decides nothing, and a page holding 98 proves 100 gone.
            if (message.id() && *message.id() < messageId)
                reachesPast = true;
        }
        if (reachesPast) {
            found.state = State::gone;
            co_return found;
        }
    }
    co_return found;
}

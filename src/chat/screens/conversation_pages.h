#pragma once

#include "chat/models/chat_room.h"

#include <functional>

class QWidget;

// The pages a conversation pushes for its room, each built on demand: the room settings, the
// members, the room's files and the message search. A page that is not there (an empty
// function) leaves its entry out of the conversation.
struct ConversationPages
{
    using Page = std::function<QWidget *(const ChatRoom &room)>;

    Page roomSettings;
    Page participants;
    Page roomFiles;
    Page messageSearch;

    // The application's pages.
    static ConversationPages defaults();
};

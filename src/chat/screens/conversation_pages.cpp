#include "chat/screens/conversation_pages.h"

#include "chat/screens/chat_room_settings_screen.h"

ConversationPages ConversationPages::defaults()
{
    ConversationPages pages;
    pages.roomSettings = [](const ChatRoom &room) { return new ChatRoomSettingsScreen(room); };
    return pages;
}

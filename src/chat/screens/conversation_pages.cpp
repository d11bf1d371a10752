/*
 * Fills a ConversationPages with the application's four page factories; each one builds a new
 * widget for the room it is given, and the files and search pages take only the room's id.
 */
#include "chat/screens/conversation_pages.h"

#include "chat/screens/chat_room_participants_screen.h"
#include "chat/screens/chat_room_settings_screen.h"
#include "chat/screens/room_files_screen.h"
#include "chat/widgets/message_search_delegate.h"

ConversationPages ConversationPages::defaults()
{
    ConversationPages pages;
    pages.roomSettings = [](const ChatRoom &room) { return new ChatRoomSettingsScreen(room); };
    pages.participants = [](const ChatRoom &room) { return new ChatRoomParticipantsScreen(room); };
    pages.roomFiles = [](const ChatRoom &room) { return new RoomFilesScreen(room.id()); };
    pages.messageSearch = [](const ChatRoom &room) { return new MessageSearchDelegate(room.id()); };
    return pages;
}

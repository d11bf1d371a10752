#pragma once

#include "chat/models/chat_room.h"

#include <QWidget>

// The conversation of one room, opened from the room list. For now a page with the room's name
// and a way back.
class ChatRoomScreen : public QWidget
{
    Q_OBJECT

public:
    explicit ChatRoomScreen(ChatRoom room, QWidget *parent = nullptr);

    const ChatRoom &room() const { return _room; }

private:
    ChatRoom _room;
};

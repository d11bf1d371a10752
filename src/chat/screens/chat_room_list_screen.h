#pragma once

#include "widgets/placeholder_page.h"

// The chat tab's room list. A plain page until the chat side is built.
class ChatRoomListScreen : public PlaceholderPage
{
    Q_OBJECT

public:
    explicit ChatRoomListScreen(QWidget *parent = nullptr)
        : PlaceholderPage(QStringLiteral("ChatRoomListScreen"), parent)
    { }
};

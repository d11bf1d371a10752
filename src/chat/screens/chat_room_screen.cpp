#include "chat/screens/chat_room_screen.h"

#include "widgets/app_bar.h"
#include "widgets/placeholder_page.h"

#include <QVBoxLayout>

ChatRoomScreen::ChatRoomScreen(ChatRoom room, QWidget *parent)
    : QWidget(parent), _room(std::move(room))
{
    setObjectName(QStringLiteral("ChatRoomScreen"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new AppBar(_room.name(), this, this));
    layout->addWidget(new PlaceholderPage(QStringLiteral("ChatRoomScreen"), this), 1);
}

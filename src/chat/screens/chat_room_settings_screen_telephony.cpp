// The room settings page's telephony record and the places of its telephony cards.

#include "chat/screens/chat_room_settings_screen.h"

#include "chat/services/chat_api_service.h"
#include "utils/debug_logger.h"
#include "utils/error_text.h"
#include "utils/task_outcome.h"

QCoro::Task<> ChatRoomSettingsScreen::_loadTelephony()
{
    if (!_showPhoneSection())
        co_return;
    QPointer<ChatRoomSettingsScreen> self = this;
    const TaskOutcome<RoomTelephonyInfo> telephony =
            co_await outcomeOf(ChatApiService::fetchRoomTelephony(_room.id()));
    const std::exception_ptr failure = telephony.failure;
    if (!self)
        co_return;
    // A failed load keeps the record of the last one, none after a failed first load.
    if (failure) {
        DebugLogger::instance().log(QStringLiteral("ChatRoomSettingsScreen._loadTelephony"),
                                    errorText(failure));
        co_return;
    }
    _telephony = telephony.value;
    _redraw();
}

// The telephony cards of a room with a number, shown in this order between the number cards
// and the webhooks. Each gives nothing, and takes no space, until it is built.

QWidget *ChatRoomSettingsScreen::_buildIncomingModeSection()
{
    return nullptr;
}

QWidget *ChatRoomSettingsScreen::_buildExternalForwardSection()
{
    return nullptr;
}

QWidget *ChatRoomSettingsScreen::_buildAiAgentSection()
{
    return nullptr;
}

QWidget *ChatRoomSettingsScreen::_buildVoicemailSection()
{
    return nullptr;
}

QWidget *ChatRoomSettingsScreen::_buildBusinessHoursSection()
{
    return nullptr;
}

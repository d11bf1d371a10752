#pragma once

#include "onboarding/onboarding_card.h"

#include <functional>

// The chat room list's first-steps card: start a first room (required) and allow the
// microphone (optional). Closing it lasts as long as this card.
class ChatOnboardingCard : public OnboardingCard
{
    Q_OBJECT

public:
    ChatOnboardingCard(bool hasRooms, std::function<void()> onCreateRoom,
                       QWidget *parent = nullptr);

    bool hasRooms() const { return _hasRooms; }
    void setHasRooms(bool hasRooms);
    bool isDismissed() const { return _dismissed; }
    bool micGranted() const { return _micGranted; }

    static QString cardTitle();

protected:
    void _resumed() override { _reloadMicrophone(); }

private:
    void _reloadMicrophone();
    void _requestMicrophone();
    void _rebuild();
    void _dismiss();

    bool _hasRooms;
    std::function<void()> _onCreateRoom;
    bool _dismissed = false;
    bool _micGranted = false;
};

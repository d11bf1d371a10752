#pragma once

#include "onboarding/onboarding_card.h"

#include <functional>

// The phone screen's first-steps card: one required step, getting a SIP account registered.
// Once closed it stays away for the rest of the process, on every phone screen.
class SipOnboardingCard : public OnboardingCard
{
    Q_OBJECT

public:
    static constexpr const char *title = "はじめに — 次にやること";

    SipOnboardingCard(bool registered, std::function<void()> onOpenSipSettings,
                      QWidget *parent = nullptr);

    bool registered() const { return _registered; }
    // The phone screen passes each change of its primary account's registration.
    void setRegistered(bool registered);
    bool isDismissed() const { return _dismissed; }

    static bool dismissedThisRun();
    // Tests start each case as a fresh process would.
    static void resetDismissedThisRun();

protected:
    void _resumed() override { _rebuild(); }

private:
    void _rebuild();
    void _dismiss();

    bool _registered;
    std::function<void()> _onOpenSipSettings;
    bool _dismissed;
};

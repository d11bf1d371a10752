#pragma once

#include "widgets/placeholder_page.h"

#include <functional>

// The phone screen. It stands as a plain page until the phone side is built; the shell already
// drives its `active` flag and hands it the kiosk-setup action.
class SIPHomeScreen : public PlaceholderPage
{
    Q_OBJECT

public:
    explicit SIPHomeScreen(std::function<void()> onKioskSetup = {}, QWidget *parent = nullptr);

    bool active() const { return _active; }
    void setActive(bool active) { _active = active; }
    const std::function<void()> &onKioskSetup() const { return _onKioskSetup; }

private:
    bool _active = true;
    std::function<void()> _onKioskSetup;
};

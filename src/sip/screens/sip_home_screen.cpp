#include "sip/screens/sip_home_screen.h"

SIPHomeScreen::SIPHomeScreen(std::function<void()> onKioskSetup, QWidget *parent)
    : PlaceholderPage(QStringLiteral("SIPHomeScreen"), parent),
      _onKioskSetup(std::move(onKioskSetup))
{ }

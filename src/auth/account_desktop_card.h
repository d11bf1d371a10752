#pragma once

#include "auth/account_page_section.h"

// The two window options of the desktop ("desktopCard"): always on top, and the phone shown
// beside the other tabs. A click on a switch asks for its new value; showing a state does not.
AccountPageSection *accountDesktopCard(QWidget *parent = nullptr);

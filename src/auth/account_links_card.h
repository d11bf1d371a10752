#pragma once

#include "auth/account_page_section.h"

// The usage guide, and while logged in the contact form and its history with the count of
// unread answers ("linksCard").
AccountPageSection *accountLinksCard(QWidget *parent = nullptr);

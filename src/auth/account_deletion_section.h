#pragma once

#include "auth/account_page_section.h"

// The button that reserves the account's deletion ("deletionSection"), with a ring while the
// reservation is sent. Shown while logged in and no deletion is reserved.
AccountPageSection *accountDeletionSection(QWidget *parent = nullptr);

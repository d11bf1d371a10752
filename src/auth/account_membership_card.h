#pragma once

#include "auth/account_page_section.h"

// The organisation and user group of the signed-in user ("membershipCard"), a ring while they
// load, and a retry when they could not be loaded. Shown only while logged in.
AccountPageSection *accountMembershipCard(QWidget *parent = nullptr);

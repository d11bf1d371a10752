#pragma once

#include "auth/account_page_section.h"

// The first card of the account page ("accountCard"): avatar, name, login state with the user
// id, mail address, the organisation's PBX extension, and the login or logout button.
AccountPageSection *accountIdentityCard(QWidget *parent = nullptr);

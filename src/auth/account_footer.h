#pragma once

#include "auth/account_page_section.h"

// The foot of the account page ("accountFooter"): the product and its version with the state
// of the last version check ("最新", or "更新があります" that opens the update when it has a
// link), and the hub's host that opens its top page.
AccountPageSection *accountFooter(QWidget *parent = nullptr);

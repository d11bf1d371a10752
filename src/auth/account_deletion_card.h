#pragma once

#include "auth/account_page_section.h"

// The reserved deletion ("deletionCard"): its date, and the button that cancels it with a ring
// while the cancellation is sent. Shown while logged in with a deletion reserved.
AccountPageSection *accountDeletionCard(QWidget *parent = nullptr);

// "2025年3月15日": the local date of `time`.
QString scheduledDeletionDate(const QDateTime &time);

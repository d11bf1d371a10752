#pragma once

#include "auth/account_page_section.h"

class ProgressRing;
class QToolButton;

// The button that reserves the account's deletion, with a ring while the reservation is sent.
// Shown while logged in and no deletion is reserved.
class AccountDeletionSection : public AccountPageSection
{
    Q_OBJECT

public:
    explicit AccountDeletionSection(QWidget *parent = nullptr);

    void showState(const AccountPageState &state) override;

Q_SIGNALS:
    void deleteClicked();

private:
    ProgressRing *_progress;
    QToolButton *_delete;
};

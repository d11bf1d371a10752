#pragma once

#include "sip/accounts/sip_account.h"

#include <QMetaType>

#include <variant>

// The account edit page saved the account (a new one, a changed one, or one taken out of the
// sync), and hands it back for the settings page to store.
struct AccountEditSaved
{
    SipAccount account;
};

// The user confirmed the deletion of the account the edit page was opened with.
struct AccountEditDeleted
{ };

// What the account edit page answers when it closes by saving or deleting; closing it by its
// back button answers nothing.
using AccountEditResult = std::variant<AccountEditSaved, AccountEditDeleted>;

Q_DECLARE_METATYPE(AccountEditResult)

#pragma once

#include "auth/account_page_section.h"

class ProgressRing;
class QLabel;

// The organisation and user group of the signed-in user, a ring while they load, and a retry
// when they could not be loaded. Shown only while logged in.
class AccountMembershipCard : public AccountPageSection
{
    Q_OBJECT

public:
    explicit AccountMembershipCard(QWidget *parent = nullptr);

    void showState(const AccountPageState &state) override;

Q_SIGNALS:
    void retryClicked();

private:
    QWidget *_buildFailureRow();
    // A row of an icon, a caption of fixed width and the value label named `name`.
    QWidget *_buildInfoRow(const QString &name, LineIcon icon, const QString &title,
                           QLabel **value);

    ProgressRing *_progress;
    QWidget *_failure;
    QWidget *_organisationRow;
    QLabel *_organisation;
    QFrame *_groupDivider;
    QWidget *_groupRow;
    QLabel *_group;
};

#pragma once

#include "auth/account_page_section.h"

class ClickableRow;
class QVBoxLayout;
class QLabel;

// The usage guide, and while logged in the contact form and its history with the count of
// unread answers.
class AccountLinksCard : public AccountPageSection
{
    Q_OBJECT

public:
    explicit AccountLinksCard(QWidget *parent = nullptr);

    void showState(const AccountPageState &state) override;

Q_SIGNALS:
    void guideClicked();
    void feedbackClicked();
    void feedbackHistoryClicked();

private:
    // A row of an icon, a title and a chevron at its end, emitting `clicked`.
    ClickableRow *_row(const QString &name, LineIcon icon, const QString &title,
                       void (AccountLinksCard::*clicked)());
    void _addLoggedInOnly(QWidget *widget);

    QVBoxLayout *_layout;

    QList<QWidget *> _loggedInOnly;
    QLabel *_unreadBadge;
};

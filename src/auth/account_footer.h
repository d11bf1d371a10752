#pragma once

#include "auth/account_page_section.h"

class ClickableRow;
class QLabel;
class QPushButton;

// The foot of the account page: the product and its version with the state of the last
// version check ("最新", or "更新があります" that opens the update when it has a link), and the
// hub's host that opens its top page.
class AccountFooter : public AccountPageSection
{
    Q_OBJECT

public:
    explicit AccountFooter(QWidget *parent = nullptr);

    void showState(const AccountPageState &state) override;

Q_SIGNALS:
    void updateClicked(const QString &url);
    void hubClicked();

private:
    QWidget *_buildVersionBadge();
    void _showVersionBadge(const AppVersionStatus &status);

    QLabel *_version;
    ClickableRow *_badge;
    QLabel *_badgeIcon;
    QLabel *_badgeText;
    QLabel *_badgeChevron;
    QString _updateUrl;
};

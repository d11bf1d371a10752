#pragma once

#include "auth/account_page_section.h"

class AccountPageAvatar;
class QLabel;
class QPushButton;
class QToolButton;

// The first card of the account page: avatar, name, login state with the user id, mail
// address, the organisation's PBX extension, and the login or logout button.
class AccountIdentityCard : public AccountPageSection
{
    Q_OBJECT

public:
    explicit AccountIdentityCard(QWidget *parent = nullptr);

    void showState(const AccountPageState &state) override;

Q_SIGNALS:
    void avatarClicked();
    void editNameClicked();
    void loginClicked();
    void logoutClicked();

private:
    QWidget *_buildPbxExtensionLine();
    void _showPbxExtension(const AccountPageState &state);

    AccountPageAvatar *_avatar;
    QLabel *_name;
    QToolButton *_editName;
    QLabel *_status;
    QLabel *_mailIcon;
    QLabel *_mail;
    QWidget *_pbxLine;
    QLabel *_pbxUsername;
    QLabel *_pbxBadge;
    QToolButton *_logout;
    QPushButton *_login;
};

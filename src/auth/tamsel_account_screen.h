#pragma once

#include "auth/account_page_section.h"

#include <QList>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <qcorotask.h>

// The hub account page shared by the phone and chat sides: log in or out, name and avatar,
// organisation and user group, the organisation's PBX extension, guide and support links, the
// two desktop window options, the version with its update state, and the reservation of the
// account's deletion. A page without parameters and without result.
//
// The page keeps its state (what it loaded, what it is busy with) and shows it after its own
// actions and loads (it does not follow authRevision): each section of the page updates itself
// in place. Every step after a wait first checks that the page still exists.
class TamselAccountScreen : public QWidget
{
    Q_OBJECT

public:
    explicit TamselAccountScreen(QWidget *parent = nullptr);
    ~TamselAccountScreen() override;

private:
    QWidget *_buildContent();
    void _run(AccountPageAction action, const QVariant &value);
    // Reads the held login, the registration and the version status into the state, shows it
    // in every section, and fetches the avatar when its URL is one not fetched yet.
    void _showState();

    // Opening: started side by side, each shows the state when it ends.
    void _refreshMembership();
    QCoro::Task<> _runMembershipRequest(int generation);
    QCoro::Task<> _loadPbxExtension();
    QCoro::Task<> _refreshProfile();
    QCoro::Task<> _loadFeedbackUnread();

    // Pushes `page` and waits until it closes; answers whether this page is still there.
    QCoro::Task<bool> _pushAndWait(QWidget *page);

    // Actions.
    QCoro::Task<> _editName();
    QCoro::Task<> _changeAvatar();
    QCoro::Task<> _openUserLogin();
    QCoro::Task<> _logout();
    void _cancelLogoutAfterCall();
    void _onLogoutAfterCallChanged(bool promised);
    QCoro::Task<> _scheduleDeletion();
    QCoro::Task<> _cancelDeletion();
    void _openFeedback();
    QCoro::Task<> _openFeedbackHistory();
    void _toggleAlwaysOnTop(bool value);
    void _toggleTwoPane(bool value);
    void _openVersionUpdate(const QString &url);
    void _openGuide();
    void _openHubTop();
    bool _isLoggedIn() const;

    // The avatar URL of this page's uploads (empty without a user id), and its one fetch.
    QString _avatarUrl() const;
    void _ensureAvatarImage(const QString &url);
    QCoro::Task<> _loadAvatarImage(QString url);

    AccountPageState _state;
    QList<AccountPageSection *> _sections;
    int _membershipGeneration = 0;
    int _avatarVersion = 0;
    // The avatar image of the last finished load (a null pixmap when it failed), and the URL
    // being loaded now.
    QString _avatarImageUrl;
    QPixmap _avatarImage;
    QString _avatarLoadingUrl;
};

#pragma once

#include "auth/tamsel_membership.h"
#include "sip/accounts/sip_account.h"

#include <QDateTime>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcorotask.h>

#include <optional>

class QScrollArea;
class QVBoxLayout;

// The hub account page shared by the phone and chat sides: log in or out, name and avatar,
// organisation and user group, the organisation's PBX extension, guide and support links, the
// two desktop window options, the version with its update state, and the reservation of the
// account's deletion. A page without parameters and without result.
//
// The page redraws after its own actions and loads (it does not follow authRevision); every
// step after a wait first checks that the page still exists.
class TamselAccountScreen : public QWidget
{
    Q_OBJECT

public:
    explicit TamselAccountScreen(QWidget *parent = nullptr);
    ~TamselAccountScreen() override;

private:
    enum class MembershipState { none, pending, failed, done };

    // Opening: started side by side, each redraws its own part when it ends.
    void _refreshMembership();
    QCoro::Task<> _runMembershipRequest(int generation);
    void _loadVersion();
    QCoro::Task<> _loadPbxExtension();
    QCoro::Task<> _refreshProfile();
    void _loadAlwaysOnTop();
    void _loadTwoPane();
    QCoro::Task<> _loadFeedbackUnread();

    // Pushes `page` and waits until it closes; answers whether this page is still there.
    QCoro::Task<bool> _pushAndWait(QWidget *page);

    // Actions.
    QCoro::Task<> _editName();
    QCoro::Task<> _changeAvatar();
    QCoro::Task<> _openUserLogin();
    QCoro::Task<> _logout();
    QCoro::Task<> _scheduleDeletion();
    QCoro::Task<> _cancelDeletion();
    void _openFeedback();
    QCoro::Task<> _openFeedbackHistory();
    void _toggleAlwaysOnTop(bool value);
    void _toggleTwoPane(bool value);
    void _openVersionUpdate(const QString &url);
    void _openGuide();
    void _openHubTop();
    static QString _formatScheduledDate(const QDateTime &time);
    bool _isLoggedIn() const;

    // The view (tamsel_account_screen_view.cpp): the whole list is built again at each redraw.
    void _redraw();
    QWidget *_buildContent();
    QWidget *_buildAccountCard();
    QWidget *_buildAvatar();
    QWidget *_buildPbxExtensionLine();
    QWidget *_buildMembershipCard();
    QWidget *_buildLinksCard();
    QWidget *_buildDesktopCard();
    QWidget *_buildFooter();
    QWidget *_buildVersionBadge();
    QWidget *_buildDeletionSection();
    QString _avatarUrl() const;
    void _ensureAvatarImage(const QString &url);
    QCoro::Task<> _loadAvatarImage(QString url);

    QScrollArea *_scroll;

    MembershipState _membershipState = MembershipState::none;
    std::optional<TamselMembership> _membership;
    int _membershipGeneration = 0;
    int _feedbackUnread = 0;
    QString _versionText;
    int _avatarVersion = 0;
    bool _avatarUploading = false;
    // The first stored SIP account that is the organisation's PBX extension.
    std::optional<SipAccount> _pbxExtension;
    bool _alwaysOnTop = false;
    bool _twoPane = false;
    bool _deletionBusy = false;
    bool _cancellationBusy = false;

    // The avatar image of the last finished load (a null pixmap when it failed), and the URL
    // being loaded now.
    QString _avatarImageUrl;
    QPixmap _avatarImage;
    QString _avatarLoadingUrl;
};

#pragma once

#include "auth/pbx_extension_badge.h"
#include "auth/tamsel_membership.h"
#include "sip/accounts/sip_account.h"
#include "update/app_version_status.h"

#include <QDateTime>
#include <QPixmap>
#include <QString>

#include <optional>

// Everything the account page shows, read afresh at each change: the held login, what the page
// loaded and what it is busy with. Each section of the page updates itself from it.
struct AccountPageState
{
    enum class Membership { none, pending, failed, done };

    // The held login.
    bool loggedIn = false;
    std::optional<qint64> userId;
    QString userName;
    QString userEmail;
    std::optional<QDateTime> scheduledDeletionAt;
    // A logout confirmed during a call waits for the call's end.
    bool logoutAfterCall = false;
    // A logout runs; once done, its token may still wait for the key store to remove it. The
    // held login's token may wait for the key store to store it.
    bool logoutBusy = false;
    bool tokenRemovalPending = false;
    bool tokenWritePending = false;

    // The profile picture of the current avatar URL once it loaded (null until then, or when it
    // failed), and whether a new one is being uploaded.
    QPixmap avatarImage;
    bool avatarUploading = false;

    // The first stored SIP account that is the organisation's PBX extension, with the
    // registration picture its badge is read from.
    std::optional<SipAccount> pbxExtension;
    PbxRegistrationPicture registration;

    Membership membershipState = Membership::none;
    std::optional<TamselMembership> membership;
    int feedbackUnread = 0;

    bool alwaysOnTop = false;
    bool twoPane = false;

    QString versionText;
    AppVersionStatus versionStatus = AppVersionStatus::unknown();

    bool deletionBusy = false;
    bool cancellationBusy = false;
};

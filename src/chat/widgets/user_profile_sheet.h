#pragma once

#include "chat/models/chat_room.h"
#include "chat/models/user.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcorotask.h>

#include <optional>

class QLabel;
class QPushButton;
class UserAvatar;

// The profile of one room member in a bottom sheet over the conversation: picture, name, role
// in the room, and "シークレットDMを送る", which starts a secret DM with the member. Until the
// member has loaded it shows the message's sender name and picture.
class UserProfileSheet : public QWidget
{
    Q_OBJECT

public:
    UserProfileSheet(std::optional<QString> fallbackAvatarUrl, QString fallbackName, qint64 roomId,
                     qint64 userId, QWidget *parent = nullptr);

    // "オーナー", "管理者", "メンバー" for the roles owner, admin and member; none otherwise.
    static std::optional<QString> roleLabel(const QString &role);

    bool isLoading() const { return _loading; }
    bool isStarting() const { return _starting; }
    const std::optional<User> &member() const { return _member; }

Q_SIGNALS:
    // The DM was started: the room to open in place of the sheet.
    void dmStarted(const ChatRoom &room);

private:
    QCoro::Task<> _load();
    QCoro::Task<> _startDm();
    void _show();
    QString _name() const;
    std::optional<QString> _avatarUrl() const;

    const std::optional<QString> _fallbackAvatarUrl;
    const QString _fallbackName;
    const qint64 _roomId;
    const qint64 _userId;
    std::optional<User> _member;
    bool _loading = true;
    bool _starting = false;

    QWidget *_avatarBox;
    UserAvatar *_avatar = nullptr;
    QLabel *_nameLabel;
    QLabel *_role;
    QWidget *_spinner;
    QPushButton *_dmButton;
};

// Opens the sheet over the window of `context`; completes when it closes, with the secret DM
// that was started from it (for the caller to open on the navigator that showed the sheet), or
// none.
QCoro::Task<std::optional<ChatRoom>> showUserProfileSheet(QWidget *context,
                                                          std::optional<QString> fallbackAvatarUrl,
                                                          QString fallbackName, qint64 roomId,
                                                          qint64 userId);

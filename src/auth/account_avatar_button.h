#pragma once

#include <QPointer>
#include <QToolButton>

#include <qcorotask.h>

// The account button at the right of the tab bar: the user's avatar in a 24-point circle, or
// the account icon while there is none or it cannot be loaded.
class AccountAvatarButton : public QToolButton
{
    Q_OBJECT

public:
    explicit AccountAvatarButton(QWidget *parent = nullptr);

    void setAvatarUrl(const QString &url);
    QString avatarUrl() const { return _url; }
    bool showsAvatar() const { return _showsAvatar; }

private:
    QCoro::Task<> _load(QString url);
    void _showPlaceholder();

    QString _url;
    bool _showsAvatar = false;
};

#pragma once

#include <QWidget>

class AccountAvatarButton;
class AppShellTabSegment;
class QLabel;

// The shell's tab bar: the tab segments in a pill at the left, the account button at the right.
class AppShellTabBar : public QWidget
{
    Q_OBJECT

public:
    explicit AppShellTabBar(QWidget *parent = nullptr);

    // The text of a segment's badge: nothing below 1, the number up to 99, then "99+".
    static QString badgeText(int count);

    void setIndex(int index);
    void setShowPhone(bool show);
    void setChatUnread(int count);
    void setAvatarUrl(const QString &url);

    int index() const { return _index; }
    bool showPhone() const { return _showPhone; }
    int chatUnread() const { return _chatUnread; }
    AppShellTabSegment *segment(int index) const;
    QLabel *chatBadge() const;
    AccountAvatarButton *accountButton() const { return _account; }

Q_SIGNALS:
    void selected(int index);
    void accountRequested();

private:
    void _refresh();

    int _index = 0;
    bool _showPhone = true;
    int _chatUnread = 0;
    AppShellTabSegment *_segments[3] = {};
    AccountAvatarButton *_account = nullptr;
};

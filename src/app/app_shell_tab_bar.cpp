/*
 * Builds the shell's tab bar from three checkable tool buttons in a rounded grey pill, with a red
 * unread badge over the chat button and the account button pushed to the right edge. Each setter
 * stores its value and calls _refresh(), which restyles every segment from the stored index, the
 * phone flag and the unread count. A click does not change the index itself: it only emits
 * selected(), so the owner must call setIndex() for the chosen segment to stay highlighted.
 */
#include "app/app_shell_tab_bar.h"

#include "auth/account_avatar_button.h"
#include "theme/app_theme.h"
#include "widgets/unread_badge.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QToolButton>

namespace {
// Labels and icon theme names pair up by position with the tab indexes 0, 1 and 2.
const char *const labels[] = {"連絡帳", "電話", "チャット"};
const char *const icons[] = {"x-office-address-book", "call-start", "mail-message-new"};
} // namespace

AppShellTabBar::AppShellTabBar(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("AppShellTabBar"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 16, 4);

    auto *pill = new QWidget(this);
    pill->setObjectName(QStringLiteral("TabPill"));
    pill->setAttribute(Qt::WA_StyledBackground);
    pill->setStyleSheet(QStringLiteral("#TabPill { background: #EFEFEF; border-radius: 20px; }"));
    auto *segments = new QHBoxLayout(pill);
    segments->setContentsMargins(3, 3, 3, 3);
    segments->setSpacing(0);
    for (int i = 0; i < 3; ++i)
        segments->addWidget(
                _makeSegment(i, QString::fromLatin1(icons[i]), QString::fromUtf8(labels[i])));

    // The badge floats over the chat segment's icon and may overflow the segment.
    _chatBadge = new QLabel(_segments[2]);
    _chatBadge->setObjectName(QStringLiteral("ChatUnreadBadge"));
    _chatBadge->setAlignment(Qt::AlignCenter);
    _chatBadge->setMinimumWidth(14);
    _chatBadge->setStyleSheet(QStringLiteral("background: %1; color: white; font-weight: bold; "
                                             "font-size: 9pt; border-radius: 8px;"
                                             " padding: 0 3px;")
                                      .arg(appTheme().red.name()));
    _chatBadge->hide();

    row->addWidget(pill);
    row->addStretch(1);
    _account = new AccountAvatarButton(this);
    connect(_account, &AccountAvatarButton::clicked, this, &AppShellTabBar::accountRequested);
    row->addWidget(_account);
    _refresh();
}

QString AppShellTabBar::badgeText(int count)
{
    return unreadBadgeText(count);
}

QToolButton *AppShellTabBar::_makeSegment(int index, const QString &iconName, const QString &label)
{
    auto *button = new QToolButton(this);
    button->setObjectName(QStringLiteral("TabSegment%1").arg(index));
    button->setText(label);
    button->setAccessibleName(label);
    button->setIcon(QIcon::fromTheme(iconName));
    button->setIconSize(QSize(14, 14));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setCheckable(true);
    button->setCursor(Qt::PointingHandCursor);
    // The index is copied into the lambda, so each button reports its own position.
    connect(button, &QToolButton::clicked, this, [this, index] {
        _refresh(); // a click toggles the check state; the index decides it
        // Until the receiver calls setIndex, _index keeps the old tab, so the highlight stays on
        // the previous segment.
        Q_EMIT selected(index);
    });
    _segments[index] = button;
    return button;
}

QToolButton *AppShellTabBar::segment(int index) const
{
    // Any index outside 0 to 2 gives nullptr instead of reading past the array.
    return index >= 0 && index < 3 ? _segments[index] : nullptr;
}

void AppShellTabBar::setIndex(int index)
{
    _index = index;
    _refresh();
}

void AppShellTabBar::setShowPhone(bool show)
{
    _showPhone = show;
    _refresh();
}

void AppShellTabBar::setChatUnread(int count)
{
    _chatUnread = count;
    _refresh();
}

void AppShellTabBar::setAvatarUrl(const QString &url)
{
    _account->setAvatarUrl(url);
}

void AppShellTabBar::_refresh()
{
    const QString navy = appTheme().navy.name();
    const QString grey = appTheme().body.name();
    for (int i = 0; i < 3; ++i) {
        QToolButton *button = _segments[i];
        const bool selected = i == _index;
        button->setChecked(selected);
        button->setStyleSheet(
                selected
                        ? QStringLiteral("QToolButton { background: white; color: %1; border: none;"
                                         " border-radius: 18px; padding: 5px 12px; }")
                                  .arg(navy)
                        : QStringLiteral(
                                  "QToolButton { background: transparent; color: %1; border: none;"
                                  " border-radius: 18px; padding: 5px 12px; }")
                                  .arg(grey));
    }
    // Hiding the phone segment leaves _index unchanged, so the index may still name the hidden
    // segment.
    _segments[1]->setVisible(_showPhone);
    const QString badge = badgeText(_chatUnread);
    _chatBadge->setText(badge);
    // An empty text, which badgeText gives for counts below 1, hides the badge.
    _chatBadge->setVisible(!badge.isEmpty());
    if (!badge.isEmpty()) {
        _chatBadge->adjustSize();
        // 12 is the button's left padding and 14 the icon width, so x = 12 + 14 - 8 = 18 lays the
        // badge over the icon's last 8 pixels.
        _chatBadge->move(12 + 14 - 8, 0);
        _chatBadge->raise();
    }
}

#include "auth/account_identity_card.h"

#include "auth/account_page_avatar.h"
#include "theme/app_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
constexpr int pbxBadgeSize = 13;

QString firstLine(const AccountPageState &state)
{
    if (!state.loggedIn)
        return QStringLiteral("ログインしていません");
    return state.userName.isEmpty() ? QStringLiteral("ログイン中") : state.userName;
}

QString secondLine(const AccountPageState &state)
{
    if (!state.loggedIn)
        return QStringLiteral("ログイン");
    return QStringLiteral("ログイン済み（ID: ")
            + (state.userId ? QString::number(*state.userId) : QStringLiteral("—"))
            + QStringLiteral("）");
}
} // namespace

AccountIdentityCard::AccountIdentityCard(QWidget *parent)
    : AccountPageSection(QStringLiteral("accountCard"), parent)
{
    useCardLook();
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 16, 12, 16);
    row->setSpacing(12);
    _avatar = new AccountPageAvatar(this);
    connect(_avatar, &AccountPageAvatar::clicked, this, &AccountIdentityCard::avatarClicked);
    row->addWidget(_avatar, 0, Qt::AlignTop);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto *nameLine = new QHBoxLayout;
    nameLine->setSpacing(4);
    _name = label(QStringLiteral("accountName"), QString(), this);
    QFont nameFont = _name->font();
    nameFont.setBold(true);
    nameFont.setPointSize(nameFont.pointSize() + 2);
    _name->setFont(nameFont);
    nameLine->addWidget(_name, 1);
    _editName = new QToolButton(this);
    _editName->setObjectName(QStringLiteral("editNameButton"));
    _editName->setAutoRaise(true);
    _editName->setCursor(Qt::PointingHandCursor);
    _editName->setIcon(lineIcon(LineIcon::pencil, appTheme().navy, 16));
    _editName->setIconSize(QSize(16, 16));
    _editName->setToolTip(QStringLiteral("名前を編集"));
    _editName->setAccessibleName(QStringLiteral("名前を編集"));
    connect(_editName, &QToolButton::clicked, this, &AccountIdentityCard::editNameClicked);
    nameLine->addWidget(_editName);
    texts->addLayout(nameLine);

    _status = label(QStringLiteral("accountStatus"), QString(), this);
    useBodyColour(_status);
    texts->addWidget(_status);

    auto *mailLine = new QHBoxLayout;
    mailLine->setSpacing(6);
    _mailIcon = iconLabel(LineIcon::mail, appTheme().body, 14, this);
    mailLine->addWidget(_mailIcon);
    _mail = label(QStringLiteral("accountEmail"), QString(), this);
    useBodyColour(_mail);
    mailLine->addWidget(_mail, 1);
    texts->addLayout(mailLine);

    _pbxLine = _buildPbxExtensionLine();
    texts->addWidget(_pbxLine);
    row->addLayout(texts, 1);

    _logout = textButton(QStringLiteral("logoutButton"), QStringLiteral("ログアウト"),
                         appTheme().red, this);
    connect(_logout, &QToolButton::clicked, this, &AccountIdentityCard::logoutClicked);
    row->addWidget(_logout, 0, Qt::AlignVCenter);
    _login = new QPushButton(QStringLiteral("ログイン"), this);
    _login->setObjectName(QStringLiteral("loginButton"));
    _login->setCursor(Qt::PointingHandCursor);
    _login->setStyleSheet(
            QStringLiteral("QPushButton { border-radius: 12px; padding: 8px 16px; }"));
    connect(_login, &QPushButton::clicked, this, &AccountIdentityCard::loginClicked);
    row->addWidget(_login, 0, Qt::AlignVCenter);
}

QWidget *AccountIdentityCard::_buildPbxExtensionLine()
{
    auto *line = new QWidget(this);
    line->setObjectName(QStringLiteral("pbxExtensionLine"));
    auto *layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(iconLabel(LineIcon::dialpad, appTheme().body, 14, line));
    _pbxUsername = label(QStringLiteral("pbxExtensionUsername"), QString(), line);
    _pbxUsername->setWordWrap(false);
    layout->addWidget(_pbxUsername);
    _pbxBadge = new QLabel(line);
    _pbxBadge->setObjectName(QStringLiteral("pbxBadge"));
    _pbxBadge->setFixedSize(pbxBadgeSize, pbxBadgeSize);
    layout->addWidget(_pbxBadge);
    layout->addStretch(1);
    return line;
}

void AccountIdentityCard::showState(const AccountPageState &state)
{
    _avatar->showState(state);
    _name->setText(firstLine(state));
    _editName->setVisible(state.loggedIn);
    _status->setText(secondLine(state));
    const bool showsMail = state.loggedIn && !state.userEmail.isEmpty();
    _mail->setText(state.userEmail);
    _mail->setVisible(showsMail);
    _mailIcon->setVisible(showsMail);
    _showPbxExtension(state);
    _logout->setVisible(state.loggedIn);
    _login->setVisible(!state.loggedIn);
}

void AccountIdentityCard::_showPbxExtension(const AccountPageState &state)
{
    const bool shown =
            state.loggedIn && state.pbxExtension && !state.pbxExtension->authUsername().isEmpty();
    _pbxLine->setVisible(shown);
    if (!shown)
        return;
    _pbxUsername->setText(state.pbxExtension->authUsername());
    const PbxExtensionBadge badge =
            resolvePbxExtensionBadge(state.pbxExtension->label(), state.registration);
    LineIcon icon = LineIcon::cancelCircle;
    QColor colour = appTheme().red;
    if (badge == PbxExtensionBadge::registered) {
        icon = LineIcon::checkCircle;
        colour = appTheme().navy;
    } else if (badge == PbxExtensionBadge::onDemand) {
        icon = LineIcon::clock;
        colour = appTheme().body;
    }
    _pbxBadge->setPixmap(lineIconPixmap(icon, colour, pbxBadgeSize));
    _pbxBadge->setProperty("badge", pbxExtensionBadgeName(badge));
    _pbxBadge->setToolTip(pbxExtensionBadgeTooltip(badge));
}

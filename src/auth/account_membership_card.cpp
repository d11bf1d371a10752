#include "auth/account_membership_card.h"

#include "theme/app_theme.h"
#include "widgets/progress_ring.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
QString organisationText(const TamselMembership &membership)
{
    if (!membership.belongsToOrganization())
        return QStringLiteral("未所属");
    const QString name = membership.organizationName().value_or(QString());
    return name.isEmpty() ? QStringLiteral("—") : name;
}
} // namespace

AccountMembershipCard::AccountMembershipCard(QWidget *parent)
    : AccountPageSection(QStringLiteral("membershipCard"), parent)
{
    useCardLook();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    _progress = new ProgressRing(appTheme().navy, 20, this);
    _progress->setObjectName(QStringLiteral("membershipProgress"));
    layout->addWidget(_progress, 0, Qt::AlignCenter);
    _failure = _buildFailureRow();
    layout->addWidget(_failure);
    _organisationRow = _buildInfoRow(QStringLiteral("organizationValue"), LineIcon::building,
                                     QStringLiteral("組織"), &_organisation);
    layout->addWidget(_organisationRow);
    _groupDivider = divider(this);
    layout->addWidget(_groupDivider);
    _groupRow = _buildInfoRow(QStringLiteral("userGroupValue"), LineIcon::group,
                              QStringLiteral("ユーザーグループ"), &_group);
    layout->addWidget(_groupRow);
}

QWidget *AccountMembershipCard::_buildFailureRow()
{
    auto *row = new QWidget(this);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(iconLabel(LineIcon::errorCircle, appTheme().red, 18, row));
    layout->addWidget(label(QStringLiteral("membershipError"),
                            QStringLiteral("組織情報を取得できませんでした"), row),
                      1);
    QToolButton *retry = textButton(QStringLiteral("membershipRetry"), QStringLiteral("再試行"),
                                    appTheme().navy, row);
    connect(retry, &QToolButton::clicked, this, &AccountMembershipCard::retryClicked);
    layout->addWidget(retry);
    return row;
}

QWidget *AccountMembershipCard::_buildInfoRow(const QString &name, LineIcon icon,
                                              const QString &title, QLabel **value)
{
    auto *row = new QWidget(this);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(iconLabel(icon, appTheme().body, 18, row));
    QLabel *caption = label(QString(), title, row);
    caption->setFixedWidth(128);
    useBodyColour(caption);
    layout->addWidget(caption);
    *value = label(name, QString(), row);
    layout->addWidget(*value, 1);
    return row;
}

void AccountMembershipCard::showState(const AccountPageState &state)
{
    setVisible(state.loggedIn);
    using Membership = AccountPageState::Membership;
    const bool done = state.membershipState == Membership::done && state.membership;
    _progress->setVisible(state.membershipState == Membership::none
                          || state.membershipState == Membership::pending);
    _failure->setVisible(state.membershipState == Membership::failed);
    _organisationRow->setVisible(done);
    const QString group = done ? state.membership->userGroupName().value_or(QString()) : QString();
    _groupDivider->setVisible(!group.isEmpty());
    _groupRow->setVisible(!group.isEmpty());
    if (!done)
        return;
    _organisation->setText(organisationText(*state.membership));
    _group->setText(group);
}

/*
 * Builds the membership card: a progress ring, a failure row with a retry button, the organisation
 * row, a divider and the user-group row are all made once. The function given to setShow chooses
 * which of them appear from the page state's membership state. The ring shows for none and
 * pending, the failure row for failed, and the value rows only when loading is done and a
 * membership is held. The retry button's click leaves the card as a retryMembership request, and
 * the whole card hides while logged out.
 */
#include "auth/account_membership_card.h"

#include "theme/app_theme.h"
#include "utils/shown_text.h"
#include "widgets/icon_label.h"
#include "widgets/progress_ring.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
using Section = AccountPageSection;

// Three outcomes: no organisation gives "未所属"; an organisation whose name is missing or empty
// gives a dash; otherwise its name.
QString organisationText(const TamselMembership &membership)
{
    if (!membership.belongsToOrganization())
        return QStringLiteral("未所属");
    const QString name = membership.organizationName().value_or(QString());
    return name.isEmpty() ? QStringLiteral("—") : name;
}

// The message label takes stretch 1, which pushes the retry button to the row's right end.
QWidget *failureRow(AccountPageSection *card)
{
    auto *row = new QWidget(card);
    QHBoxLayout *layout = Section::bareRow(row);
    layout->addWidget(iconLabel(LineIcon::errorCircle, appTheme().red, 18, row));
    layout->addWidget(Section::label(QStringLiteral("membershipError"),
                                     QStringLiteral("組織情報を取得できませんでした"), row),
                      1);
    QToolButton *retry = Section::textButton(QStringLiteral("membershipRetry"),
                                             QStringLiteral("再試行"), appTheme().navy, row);
    card->requestOnClick(retry, AccountPageAction::retryMembership);
    layout->addWidget(retry);
    return row;
}

// An icon, a caption of fixed width and the value label named `name`.
QWidget *infoRow(QWidget *card, const QString &name, LineIcon icon, const QString &title,
                 QLabel **value)
{
    auto *row = new QWidget(card);
    QHBoxLayout *layout = Section::bareRow(row, 10);
    layout->addWidget(iconLabel(icon, appTheme().body, 18, row));
    QLabel *caption = Section::label(QString(), title, row);
    // A fixed width lines up the values of both info rows in one column, whatever the caption's
    // length.
    caption->setFixedWidth(128);
    Section::useBodyColour(caption);
    layout->addWidget(caption);
    *value = Section::label(name, QString(), row);
    // The value label takes all the width left. It reaches the caller only through `value`, so
    // that the show function can fill it later.
    layout->addWidget(*value, 1);
    return row;
}
} // namespace

AccountPageSection *accountMembershipCard(QWidget *parent)
{
    AccountPageSection *card =
            Section::card(QStringLiteral("membershipCard"), QMargins(16, 12, 16, 12), parent);
    QVBoxLayout *layout = card->columnLayout();
    auto *progress = new ProgressRing(appTheme().navy, 20, card);
    progress->setObjectName(QStringLiteral("membershipProgress"));
    layout->addWidget(progress, 0, Qt::AlignCenter);
    QWidget *failure = failureRow(card);
    layout->addWidget(failure);
    // Stays null until infoRow fills it, and the show function captures it by value. It must
    // therefore be created after both infoRow calls.
    QLabel *organisation = nullptr;
    QWidget *organisationRow = infoRow(card, QStringLiteral("organizationValue"),
                                       LineIcon::building, QStringLiteral("組織"), &organisation);
    layout->addWidget(organisationRow);
    QFrame *groupDivider = Section::divider(card);
    layout->addWidget(groupDivider);
    QLabel *group = nullptr;
    QWidget *groupRow = infoRow(card, QStringLiteral("userGroupValue"), LineIcon::group,
                                QStringLiteral("ユーザーグループ"), &group);
    layout->addWidget(groupRow);

    card->setShow([=](const AccountPageState &state) {
        using Membership = AccountPageState::Membership;
        card->setVisible(state.loggedIn);
        // Done needs both the done state and a held membership. Done without a membership shows
        // none of the ring, the failure row or the value rows.
        const bool done = state.membershipState == Membership::done && state.membership;
        progress->setVisible(state.membershipState == Membership::none
                             || state.membershipState == Membership::pending);
        failure->setVisible(state.membershipState == Membership::failed);
        organisationRow->setVisible(done);
        // Empty when loading is not done or the user has no group. The divider hides together with
        // the group row, so no divider is left without a row under it.
        const QString groupName =
                done ? state.membership->userGroupName().value_or(QString()) : QString();
        groupDivider->setVisible(!groupName.isEmpty());
        groupRow->setVisible(!groupName.isEmpty());
        // When not done, the labels keep their old text, but every row that shows them is hidden.
        if (!done)
            return;
        // Names from the hub on the lines of a wrapped label: a line's worth of each.
        organisation->setText(
                ShownText::paragraph(organisationText(*state.membership), ShownText::lineBudget));
        group->setText(ShownText::paragraph(groupName, ShownText::lineBudget));
    });
    return card;
}

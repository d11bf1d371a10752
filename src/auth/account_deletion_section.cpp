/*
 * Builds the row with the account deletion button, redrawn from each page state. It shows only
 * while logged in with no deletion reserved, the exact opposite of the deletion card's condition,
 * so the two never show together. While a reservation is being sent, the red ring shows and the
 * button is disabled and loses its bin icon.
 */
#include "auth/account_deletion_section.h"

#include "theme/app_theme.h"
#include "widgets/progress_ring.h"

#include <QHBoxLayout>
#include <QToolButton>

AccountPageSection *accountDeletionSection(QWidget *parent)
{
    auto *section = new AccountPageSection(QStringLiteral("deletionSection"), parent);
    QHBoxLayout *layout = AccountPageSection::bareRow(section);
    auto *progress = new ProgressRing(appTheme().red, 16, section);
    progress->setObjectName(QStringLiteral("deletionProgress"));
    layout->addWidget(progress);
    QToolButton *remove = AccountPageSection::textButton(QStringLiteral("deleteAccountButton"),
                                                         QStringLiteral("退会（アカウント削除）"),
                                                         appTheme().red, section);
    section->requestOnClick(remove, AccountPageAction::scheduleDeletion);
    layout->addWidget(remove);
    layout->addStretch(1);

    section->setShow([=](const AccountPageState &state) {
        section->setVisible(state.loggedIn && !state.scheduledDeletionAt);
        progress->setVisible(state.deletionBusy);
        remove->setEnabled(!state.deletionBusy);
        remove->setIcon(state.deletionBusy ? QIcon() : lineIcon(LineIcon::bin, appTheme().red, 18));
    });
    return section;
}

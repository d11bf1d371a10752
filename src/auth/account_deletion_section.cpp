#include "auth/account_deletion_section.h"

#include "theme/app_theme.h"
#include "widgets/progress_ring.h"

#include <QHBoxLayout>
#include <QToolButton>

AccountDeletionSection::AccountDeletionSection(QWidget *parent)
    : AccountPageSection(QStringLiteral("deletionSection"), parent),
      _progress(new ProgressRing(appTheme().red, 16, this)),
      _delete(textButton(QStringLiteral("deleteAccountButton"),
                         QStringLiteral("退会（アカウント削除）"), appTheme().red, this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _progress->setObjectName(QStringLiteral("deletionProgress"));
    layout->addWidget(_progress);
    connect(_delete, &QToolButton::clicked, this, &AccountDeletionSection::deleteClicked);
    layout->addWidget(_delete);
    layout->addStretch(1);
}

void AccountDeletionSection::showState(const AccountPageState &state)
{
    setVisible(state.loggedIn && !state.scheduledDeletionAt);
    _progress->setVisible(state.deletionBusy);
    _delete->setEnabled(!state.deletionBusy);
    _delete->setIcon(state.deletionBusy ? QIcon() : lineIcon(LineIcon::bin, appTheme().red, 18));
}

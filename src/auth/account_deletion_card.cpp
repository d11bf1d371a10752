#include "auth/account_deletion_card.h"

#include "theme/app_theme.h"
#include "widgets/progress_ring.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

AccountDeletionCard::AccountDeletionCard(QWidget *parent)
    : AccountPageSection(QStringLiteral("deletionCard"), parent)
{
    useCardLook();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 12, 8);
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    row->addWidget(iconLabel(LineIcon::clock, appTheme().red, 20, this), 0, Qt::AlignTop);
    _text = label(QStringLiteral("deletionText"), QString(), this);
    QFont font = _text->font();
    font.setPointSize(14);
    _text->setFont(font);
    row->addWidget(_text, 1);
    layout->addLayout(row);

    auto *actions = new QHBoxLayout;
    actions->addStretch(1);
    _progress = new ProgressRing(appTheme().navy, 16, this);
    _progress->setObjectName(QStringLiteral("cancellationProgress"));
    actions->addWidget(_progress);
    _cancel = textButton(QStringLiteral("cancelDeletionButton"),
                         QStringLiteral("退会予約を取り消す"), appTheme().navy, this);
    connect(_cancel, &QToolButton::clicked, this, &AccountDeletionCard::cancelClicked);
    actions->addWidget(_cancel);
    layout->addLayout(actions);
}

QString AccountDeletionCard::formatDate(const QDateTime &time)
{
    const QDate date = time.toLocalTime().date();
    return QStringLiteral("%1年%2月%3日").arg(date.year()).arg(date.month()).arg(date.day());
}

void AccountDeletionCard::showState(const AccountPageState &state)
{
    setVisible(state.loggedIn && state.scheduledDeletionAt);
    if (!state.scheduledDeletionAt)
        return;
    _text->setText(formatDate(*state.scheduledDeletionAt)
                   + QStringLiteral(" に退会予定です。\nそれまで通常どおりご利用いただけます。"));
    _progress->setVisible(state.cancellationBusy);
    _cancel->setEnabled(!state.cancellationBusy);
    _cancel->setIcon(state.cancellationBusy ? QIcon()
                                            : lineIcon(LineIcon::undo, appTheme().navy, 18));
}

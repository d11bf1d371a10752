/*
 * Builds the card for a reserved deletion and formats its date. The card's show function redraws
 * it from each page state. It stays hidden unless logged in with a reservation date, and shows
 * that date in local time. While a cancellation is being sent, the ring shows and the cancel
 * button is disabled and loses its icon. A click is sent as the cancelDeletion action through the
 * card's request path.
 */
#include "auth/account_deletion_card.h"

#include "theme/app_theme.h"
#include "widgets/icon_label.h"
#include "widgets/progress_ring.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

QString scheduledDeletionDate(const QDateTime &time)
{
    // Converted to local time before the date is taken, so a time stored near midnight can fall on
    // the neighbouring day.
    const QDate date = time.toLocalTime().date();
    // For example, 2024-01-05 gives "2024年1月5日"; month and day carry no leading zero.
    return QStringLiteral("%1年%2月%3日").arg(date.year()).arg(date.month()).arg(date.day());
}

AccountPageSection *accountDeletionCard(QWidget *parent)
{
    using Section = AccountPageSection;
    AccountPageSection *card =
            Section::card(QStringLiteral("deletionCard"), QMargins(16, 14, 12, 8), parent);
    QHBoxLayout *row = card->addRow(10);
    row->addWidget(iconLabel(LineIcon::clock, appTheme().red, 20, card), 0, Qt::AlignTop);
    QLabel *text = Section::label(QStringLiteral("deletionText"), QString(), card);
    text->setFont(appTheme().font(14));
    row->addWidget(text, 1);

    QHBoxLayout *actions = card->addRow();
    actions->addStretch(1);
    auto *progress = new ProgressRing(appTheme().navy, 16, card);
    progress->setObjectName(QStringLiteral("cancellationProgress"));
    actions->addWidget(progress);
    QToolButton *cancel =
            Section::textButton(QStringLiteral("cancelDeletionButton"),
                                QStringLiteral("退会予約を取り消す"), appTheme().navy, card);
    card->requestOnClick(cancel, AccountPageAction::cancelDeletion);
    actions->addWidget(cancel);

    card->setShow([=](const AccountPageState &state) {
        card->setVisible(state.loggedIn && state.scheduledDeletionAt);
        // Without a date the text and buttons keep their last values; the card is hidden in that
        // case anyway.
        if (!state.scheduledDeletionAt)
            return;
        text->setText(
                scheduledDeletionDate(*state.scheduledDeletionAt)
                + QStringLiteral(" に退会予定です。\nそれまで通常どおりご利用いただけます。"));
        progress->setVisible(state.cancellationBusy);
        cancel->setEnabled(!state.cancellationBusy);
        // While busy the icon is dropped and the ring beside the button shows the progress.
        cancel->setIcon(state.cancellationBusy ? QIcon()
                                               : lineIcon(LineIcon::undo, appTheme().navy, 18));
    });
    return card;
}

/*
 * Builds the card of links on the account page: a guide row that is always there, then a divider,
 * the contact row, a divider and the history row, which show only while logged in. Each row turns
 * its click into a request of the card through requestOnClick, with no value attached. The
 * function given to setShow runs at each showState call: it toggles the logged-in widgets and
 * refreshes the unread badge on the history row from the page state.
 */
#include "auth/account_links_card.h"

#include "theme/app_theme.h"
#include "widgets/clickable_row.h"
#include "widgets/icon_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {
using Section = AccountPageSection;

// A row of an icon, a title and a chevron at its end that asks for `action`.
ClickableRow *linkRow(AccountPageSection *card, const QString &name, LineIcon icon,
                      const QString &title, AccountPageAction action)
{
    // The row is owned by the card, and its clicks come out of the card as requested(action) with
    // an empty value.
    auto *row = new ClickableRow(card);
    row->setObjectName(name);
    card->requestOnClick(row, action);
    auto *line = new QHBoxLayout(row);
    // The card's column has no spacing, so these 12px above and below are the only gap between
    // rows and dividers.
    line->setContentsMargins(0, 12, 0, 12);
    line->setSpacing(12);
    line->addWidget(iconLabel(icon, appTheme().navy, 20, row));
    // An empty name leaves the title label without an object name.
    line->addWidget(Section::label(QString(), title, row));
    line->addStretch(1);
    line->addWidget(iconLabel(LineIcon::chevronRight, appTheme().body, 18, row));
    return row;
}

QLabel *unreadBadge(QWidget *parent)
{
    QLabel *badge = Section::label(QStringLiteral("feedback-unread-badge"), QString(), parent);
    badge->setWordWrap(false);
    badge->setAlignment(Qt::AlignCenter);
    // With the 10px border radius, a 20px minimum width draws a one-digit count as a circle;
    // longer counts widen it into a pill.
    badge->setMinimumWidth(20);
    badge->setStyleSheet(QStringLiteral("background: %1; color: white; border-radius: 10px;"
                                        " padding: 1px 7px; font-weight: bold;")
                                 .arg(appTheme().red.name()));
    return badge;
}
} // namespace

AccountPageSection *accountLinksCard(QWidget *parent)
{
    AccountPageSection *card =
            Section::card(QStringLiteral("linksCard"), QMargins(16, 4, 12, 4), parent);
    QVBoxLayout *layout = card->columnLayout();
    // No spacing, so the dividers sit flush and each row's own margins alone space the column.
    layout->setSpacing(0);
    layout->addWidget(linkRow(card, QStringLiteral("guideRow"), LineIcon::book,
                              QStringLiteral("使い方"), AccountPageAction::openGuide));
    const QList<QWidget *> loggedInOnly = {
            Section::divider(card),
            linkRow(card, QStringLiteral("feedbackRow"), LineIcon::feedback,
                    QStringLiteral("お問い合わせ"), AccountPageAction::openFeedback),
            Section::divider(card),
            linkRow(card, QStringLiteral("feedbackHistoryRow"), LineIcon::conversation,
                    QStringLiteral("お問い合わせ履歴"), AccountPageAction::openFeedbackHistory),
    };
    // The list ends with the history row, the row that carries the badge.
    QWidget *history = loggedInOnly.last();
    for (QWidget *widget : loggedInOnly)
        layout->addWidget(widget);
    // The badge is inserted at index 2 of the row's layout, where the icon is 0 and the title 1.
    // The cast relies on linkRow having given the row a QHBoxLayout.
    QLabel *badge = unreadBadge(history);
    // Right after the title, before the stretch.
    qobject_cast<QHBoxLayout *>(history->layout())->insertWidget(2, badge);

    // Captures the pointers by value; the card owns every widget, so they live as long as the show
    // function can run.
    card->setShow([=](const AccountPageState &state) {
        for (QWidget *widget : loggedInOnly)
            widget->setVisible(state.loggedIn);
        // The text is set even while the badge is hidden. An unread count of 3 shows "3"; 0, or
        // anything below it, hides the badge.
        badge->setText(QString::number(state.feedbackUnread));
        badge->setVisible(state.feedbackUnread > 0);
    });
    return card;
}

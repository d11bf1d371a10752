#include "auth/account_links_card.h"

#include "theme/app_theme.h"
#include "widgets/clickable_row.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

AccountLinksCard::AccountLinksCard(QWidget *parent)
    : AccountPageSection(QStringLiteral("linksCard"), parent), _layout(new QVBoxLayout(this))
{
    useCardLook();
    _layout->setContentsMargins(16, 4, 12, 4);
    _layout->setSpacing(0);
    _layout->addWidget(_row(QStringLiteral("guideRow"), LineIcon::book, QStringLiteral("使い方"),
                            &AccountLinksCard::guideClicked));
    _addLoggedInOnly(divider(this));
    _addLoggedInOnly(_row(QStringLiteral("feedbackRow"), LineIcon::feedback,
                          QStringLiteral("お問い合わせ"), &AccountLinksCard::feedbackClicked));
    _addLoggedInOnly(divider(this));
    ClickableRow *history =
            _row(QStringLiteral("feedbackHistoryRow"), LineIcon::conversation,
                 QStringLiteral("お問い合わせ履歴"), &AccountLinksCard::feedbackHistoryClicked);
    _addLoggedInOnly(history);

    _unreadBadge = label(QStringLiteral("feedback-unread-badge"), QString(), history);
    _unreadBadge->setWordWrap(false);
    _unreadBadge->setAlignment(Qt::AlignCenter);
    _unreadBadge->setMinimumWidth(20);
    _unreadBadge->setStyleSheet(QStringLiteral("background: %1; color: white; border-radius: 10px;"
                                               " padding: 1px 7px; font-weight: bold;")
                                        .arg(appTheme().red.name()));
    // Right after the title, before the stretch.
    qobject_cast<QHBoxLayout *>(history->layout())->insertWidget(2, _unreadBadge);
}

ClickableRow *AccountLinksCard::_row(const QString &name, LineIcon icon, const QString &title,
                                     void (AccountLinksCard::*clicked)())
{
    auto *row = new ClickableRow(this);
    row->setObjectName(name);
    connect(row, &ClickableRow::clicked, this, clicked);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 12, 0, 12);
    line->setSpacing(12);
    line->addWidget(iconLabel(icon, appTheme().navy, 20, row));
    line->addWidget(label(QString(), title, row));
    line->addStretch(1);
    line->addWidget(iconLabel(LineIcon::chevronRight, appTheme().body, 18, row));
    return row;
}

void AccountLinksCard::_addLoggedInOnly(QWidget *widget)
{
    _layout->addWidget(widget);
    _loggedInOnly.append(widget);
}

void AccountLinksCard::showState(const AccountPageState &state)
{
    for (QWidget *widget : std::as_const(_loggedInOnly))
        widget->setVisible(state.loggedIn);
    _unreadBadge->setText(QString::number(state.feedbackUnread));
    _unreadBadge->setVisible(state.feedbackUnread > 0);
}

/*
 * Builds the desktop card: two switch rows separated by a divider. A user's click on a switch
 * sends that switch's action, with the new value, through the card's request. The show function
 * sets both switches from the state with their signals blocked, so showing a state never sends a
 * request back and cannot loop.
 */
#include "auth/account_desktop_card.h"

#include "theme/app_theme.h"
#include "widgets/icon_label.h"
#include "widgets/switch_control.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {
using Section = AccountPageSection;

// A row of an icon, a title over its explanation, and the switch named `name`, which asks for
// `action` with its new value.
SwitchControl *addSwitch(AccountPageSection *card, const QString &name, LineIcon icon,
                         const QString &title, const QString &subtitle, AccountPageAction action)
{
    // Uses 12 points between icon, texts and switch. The 10-point top and bottom margins space the
    // rows, because the card's column has no spacing.
    QHBoxLayout *row = card->addRow(12);
    row->setContentsMargins(0, 10, 0, 10);
    row->addWidget(iconLabel(icon, appTheme().navy, 20, card), 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel *heading = Section::label(QString(), title, card);
    heading->setFont(appTheme().font(16));
    texts->addWidget(heading);
    QLabel *sub = Section::label(QString(), subtitle, card);
    sub->setFont(appTheme().font(14));
    Section::useBodyColour(sub);
    texts->addWidget(sub);
    row->addLayout(texts, 1);
    auto *toggle = new SwitchControl(card);
    toggle->setObjectName(name);
    toggle->setAccessibleName(title);
    // The action is captured by value, so each switch asks for its own action.
    QObject::connect(toggle, &SwitchControl::toggled, card,
                     [card, action](bool value) { card->request(action, value); });
    row->addWidget(toggle, 0, Qt::AlignVCenter);
    return toggle;
}

void showChecked(SwitchControl *toggle, bool value)
{
    // The blocker silences toggled only until this function returns, so later clicks still send
    // requests.
    const QSignalBlocker quiet(toggle);
    toggle->setChecked(value);
}
} // namespace

AccountPageSection *accountDesktopCard(QWidget *parent)
{
    AccountPageSection *card =
            Section::card(QStringLiteral("desktopCard"), QMargins(16, 4, 16, 4), parent);
    // Zero spacing: the rows' own margins and the divider separate the two rows.
    card->columnLayout()->setSpacing(0);
    SwitchControl *onTop =
            addSwitch(card, QStringLiteral("alwaysOnTopSwitch"), LineIcon::bringToFront,
                      QStringLiteral("常に最前面に表示"),
                      QStringLiteral("ウィンドウを他のアプリより前面に固定します（Windows / Mac）"),
                      AccountPageAction::setAlwaysOnTop);
    card->columnLayout()->addWidget(Section::divider(card));
    SwitchControl *twoPane = addSwitch(
            card, QStringLiteral("twoPaneSwitch"), LineIcon::sidePanel,
            QStringLiteral("電話を常に表示（2ペイン）"),
            QStringLiteral("ONにするとウィンドウを横型に広げ、連絡帳／チャットの横に電話（"
                           "ダイヤルパッド）を常に表示します（Windows / Mac）"),
            AccountPageAction::setTwoPane);
    // Captures by value the pointers to both switches, which are children of the card and live as
    // long as it does.
    card->setShow([=](const AccountPageState &state) {
        showChecked(onTop, state.alwaysOnTop);
        showChecked(twoPane, state.twoPane);
    });
    return card;
}

#include "auth/account_desktop_card.h"

#include "theme/app_theme.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {
void showChecked(QCheckBox *toggle, bool value)
{
    const QSignalBlocker quiet(toggle);
    toggle->setChecked(value);
}
} // namespace

AccountDesktopCard::AccountDesktopCard(QWidget *parent)
    : AccountPageSection(QStringLiteral("desktopCard"), parent)
{
    useCardLook();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 4, 16, 4);
    layout->setSpacing(0);
    _alwaysOnTop = _addSwitch(
            layout, QStringLiteral("alwaysOnTopSwitch"), LineIcon::bringToFront,
            QStringLiteral("常に最前面に表示"),
            QStringLiteral("ウィンドウを他のアプリより前面に固定します（Windows / Mac）"));
    connect(_alwaysOnTop, &QCheckBox::toggled, this, &AccountDesktopCard::alwaysOnTopToggled);
    layout->addWidget(divider(this));
    _twoPane = _addSwitch(
            layout, QStringLiteral("twoPaneSwitch"), LineIcon::sidePanel,
            QStringLiteral("電話を常に表示（2ペイン）"),
            QStringLiteral("ONにするとウィンドウを横型に広げ、連絡帳／チャットの横に電話（ダ"
                           "イヤルパッド）を常に表示します（Windows / Mac）"));
    connect(_twoPane, &QCheckBox::toggled, this, &AccountDesktopCard::twoPaneToggled);
}

QCheckBox *AccountDesktopCard::_addSwitch(QVBoxLayout *layout, const QString &name, LineIcon icon,
                                          const QString &title, const QString &subtitle)
{
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 10, 0, 10);
    row->setSpacing(12);
    row->addWidget(iconLabel(icon, appTheme().navy, 20, this), 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(label(QString(), title, this));
    QLabel *sub = label(QString(), subtitle, this);
    sub->setStyleSheet(QStringLiteral("color: %1; font-size: 9pt;").arg(appTheme().body.name()));
    texts->addWidget(sub);
    row->addLayout(texts, 1);
    auto *toggle = new QCheckBox(this);
    toggle->setObjectName(name);
    toggle->setAccessibleName(title);
    toggle->setCursor(Qt::PointingHandCursor);
    toggle->setStyleSheet(
            QStringLiteral("QCheckBox::indicator:checked { background: %1; border-radius: 3px; }")
                    .arg(appTheme().navy.name()));
    row->addWidget(toggle, 0, Qt::AlignVCenter);
    layout->addLayout(row);
    return toggle;
}

void AccountDesktopCard::showState(const AccountPageState &state)
{
    showChecked(_alwaysOnTop, state.alwaysOnTop);
    showChecked(_twoPane, state.twoPane);
}

#include "auth/account_footer.h"

#include "theme/app_theme.h"
#include "variant/app_variant.h"
#include "variant/brand.h"
#include "widgets/clickable_row.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr int badgeIconSize = 14;
const QColor green{0x2E, 0x7D, 0x32};

void showIcon(QLabel *label, LineIcon icon, const QColor &color)
{
    label->setPixmap(lineIconPixmap(icon, color, badgeIconSize));
}
} // namespace

AccountFooter::AccountFooter(QWidget *parent)
    : AccountPageSection(QStringLiteral("accountFooter"), parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 8);
    layout->setSpacing(6);
    _version = label(QStringLiteral("versionLine"), QString(), this);
    _version->setAlignment(Qt::AlignCenter);
    useBodyColour(_version);
    layout->addWidget(_version);
    layout->addWidget(_buildVersionBadge(), 0, Qt::AlignCenter);

    auto *hub = new QPushButton(Brand::hubHost(), this);
    hub->setObjectName(QStringLiteral("hubLink"));
    hub->setFlat(true);
    hub->setCursor(Qt::PointingHandCursor);
    hub->setStyleSheet(
            QStringLiteral("QPushButton { background: transparent; color: %1; font-size: 12pt;"
                           " font-weight: normal; text-decoration: underline; padding: 2px; }")
                    .arg(appTheme().navy.name()));
    connect(hub, &QPushButton::clicked, this, &AccountFooter::hubClicked);
    layout->addWidget(hub, 0, Qt::AlignCenter);
}

QWidget *AccountFooter::_buildVersionBadge()
{
    _badge = new ClickableRow(this);
    _badge->setObjectName(QStringLiteral("versionBadge"));
    connect(_badge, &ClickableRow::clicked, this, [this] { Q_EMIT updateClicked(_updateUrl); });
    auto *row = new QHBoxLayout(_badge);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    _badgeIcon = new QLabel(_badge);
    _badgeIcon->setFixedSize(badgeIconSize, badgeIconSize);
    row->addWidget(_badgeIcon);
    _badgeText = label(QStringLiteral("versionBadgeText"), QString(), _badge);
    row->addWidget(_badgeText);
    _badgeChevron = iconLabel(LineIcon::chevronRight, appTheme().navy, badgeIconSize, _badge);
    row->addWidget(_badgeChevron);
    return _badge;
}

void AccountFooter::showState(const AccountPageState &state)
{
    const bool versionKnown = !state.versionText.isEmpty();
    _version->setText(AppVariant::displayName() + QStringLiteral("  ") + state.versionText);
    _version->setVisible(versionKnown);
    _showVersionBadge(state.versionStatus);
    if (!versionKnown)
        _badge->hide();
}

void AccountFooter::_showVersionBadge(const AppVersionStatus &status)
{
    const bool upToDate = status.level() == AppUpdateLevel::upToDate;
    const bool updateAvailable = status.level() == AppUpdateLevel::updateAvailable;
    _badge->setVisible(upToDate || updateAvailable);
    if (upToDate) {
        _badge->setProperty("level", QStringLiteral("upToDate"));
        _badge->setClickable(false);
        showIcon(_badgeIcon, LineIcon::checkCircle, green);
        _badgeText->setText(QStringLiteral("最新"));
        _badgeText->setStyleSheet(QStringLiteral("color: %1;").arg(green.name()));
        _badgeChevron->hide();
    } else if (updateAvailable) {
        const std::optional<QString> url = status.updateUrl();
        _updateUrl = url.value_or(QString());
        _badge->setProperty("level", QStringLiteral("updateAvailable"));
        _badge->setProperty("tappable", url.has_value());
        _badge->setClickable(url.has_value());
        showIcon(_badgeIcon, LineIcon::update, appTheme().navy);
        _badgeText->setText(QStringLiteral("更新があります"));
        _badgeText->setStyleSheet(QStringLiteral("color: %1;").arg(appTheme().navy.name()));
        _badgeChevron->show();
    }
}

/*
 * Builds the foot of the account page: a centred version line, a badge showing the last version
 * check, and a flat link button showing the hub's host. The show function sets the version line
 * and passes the state to VersionBadge. The badge picks a green up-to-date look or a navy update
 * look, and becomes clickable only when the check gave an update link. Clicks on the badge and the
 * link leave as page actions; the badge's URL travels in a property set at show time.
 */
#include "auth/account_footer.h"

#include "theme/app_theme.h"
#include "theme/palette.h"
#include "variant/app_variant.h"
#include "variant/brand.h"
#include "widgets/clickable_row.h"
#include "widgets/icon_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
using Section = AccountPageSection;
constexpr int badgeIconSize = 14;

// The state of the last version check under the version: "最新", or "更新があります" that asks
// for the update when the check gave a link.
class VersionBadge
{
public:
    // VersionBadge holds only pointers to widgets owned by footer, so the copy the show function
    // captures drives the same widgets.
    explicit VersionBadge(AccountPageSection *footer) : _badge(new ClickableRow(footer))
    {
        _badge->setObjectName(QStringLiteral("versionBadge"));
        QHBoxLayout *row = Section::bareRow(_badge, 4);
        _icon = new QLabel(_badge);
        _icon->setFixedSize(badgeIconSize, badgeIconSize);
        row->addWidget(_icon);
        _text = Section::label(QStringLiteral("versionBadgeText"), QString(), _badge);
        row->addWidget(_text);
        _chevron = iconLabel(LineIcon::chevronRight, appTheme().navy, badgeIconSize, _badge);
        row->addWidget(_chevron);
        // The URL is read from the badge's property when clicked, so it always matches the last
        // shown state.
        QObject::connect(_badge, &ClickableRow::clicked, footer, [footer, badge = _badge] {
            footer->request(AccountPageAction::openUpdate, badge->property("url"));
        });
    }

    QWidget *widget() const { return _badge; }

    void show(const AccountPageState &state) const
    {
        const AppUpdateLevel level = state.versionStatus.level();
        const bool upToDate = level == AppUpdateLevel::upToDate;
        const bool updateAvailable = level == AppUpdateLevel::updateAvailable;
        // Hidden while the version text is empty, or when the level is any other value than these
        // two.
        _badge->setVisible(!state.versionText.isEmpty() && (upToDate || updateAvailable));
        if (upToDate)
            _showLevel(QStringLiteral("upToDate"), LineIcon::checkCircle, Palette::green,
                       QStringLiteral("最新"));
        // Order matters here. _showLevel makes the badge unclickable and hides the chevron, so the
        // clickable state and the chevron must be set after it.
        if (!updateAvailable)
            return;
        const std::optional<QString> url = state.versionStatus.updateUrl();
        _showLevel(QStringLiteral("updateAvailable"), LineIcon::update, appTheme().navy,
                   QStringLiteral("更新があります"));
        // Without a link the badge still reads as an update, but it is not clickable and its url
        // property is empty.
        _badge->setProperty("tappable", url.has_value());
        _badge->setProperty("url", url.value_or(QString()));
        _badge->setClickable(url.has_value());
        _chevron->show();
    }

private:
    void _showLevel(const QString &level, LineIcon icon, const QColor &colour,
                    const QString &text) const
    {
        _badge->setProperty("level", level);
        // Every level starts unclickable; only the update branch can turn clicks back on.
        _badge->setClickable(false);
        _icon->setPixmap(lineIconPixmap(icon, colour, badgeIconSize));
        _text->setText(text);
        // The text takes the level's colour: green for up to date, navy for an update.
        _text->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name()));
        _chevron->hide();
    }

    ClickableRow *_badge;
    QLabel *_icon;
    QLabel *_text;
    QLabel *_chevron;
};

QPushButton *hubLink(QWidget *parent)
{
    auto *hub = new QPushButton(Brand::hubHost(), parent);
    hub->setObjectName(QStringLiteral("hubLink"));
    hub->setFlat(true);
    hub->setCursor(Qt::PointingHandCursor);
    // Drawn as an underlined link in the theme's navy instead of a button face.
    hub->setStyleSheet(
            QStringLiteral("QPushButton { background: transparent; color: %1; font-size: 12px;"
                           " font-weight: normal; text-decoration: underline; padding: 2px; }")
                    .arg(appTheme().navy.name()));
    return hub;
}
} // namespace

AccountPageSection *accountFooter(QWidget *parent)
{
    auto *footer = new AccountPageSection(QStringLiteral("accountFooter"), parent);
    auto *layout = new QVBoxLayout(footer);
    layout->setContentsMargins(0, 8, 0, 8);
    layout->setSpacing(6);
    QLabel *version = Section::label(QStringLiteral("versionLine"), QString(), footer);
    version->setAlignment(Qt::AlignCenter);
    Section::useBodyColour(version);
    layout->addWidget(version);
    const VersionBadge badge(footer);
    layout->addWidget(badge.widget(), 0, Qt::AlignCenter);
    QPushButton *hub = hubLink(footer);
    footer->requestOnClick(hub, AccountPageAction::openHub);
    layout->addWidget(hub, 0, Qt::AlignCenter);

    footer->setShow([=](const AccountPageState &state) {
        // The product name and the version are separated by two spaces; the whole line hides while
        // the version text is empty.
        version->setText(AppVariant::displayName() + QStringLiteral("  ") + state.versionText);
        version->setVisible(!state.versionText.isEmpty());
        badge.show(state);
    });
    return footer;
}

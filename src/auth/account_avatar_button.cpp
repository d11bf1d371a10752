/*
 * Shows the account icon until an avatar URL loads, then swaps in the picture cut to a circle.
 * setAvatarUrl resets the button to the icon and starts a load without waiting for it. _load
 * applies its picture only if the button still exists and its URL is still the one it fetched, so
 * a slow fetch for an earlier URL cannot overwrite a later one.
 */
#include "auth/account_avatar_button.h"

#include "theme/app_theme.h"
#include "utils/avatar_image.h"
#include "utils/unawaited.h"
#include "variant/brand_terms.h"
#include "widgets/focus_ring.h"
#include "widgets/line_icon.h"

namespace {
constexpr int avatarSize = 24;
} // namespace

AccountAvatarButton::AccountAvatarButton(QWidget *parent) : QToolButton(parent)
{
    setObjectName(QStringLiteral("AccountAvatarButton"));
    setAutoRaise(true);
    setIconSize(QSize(avatarSize, avatarSize));
    setToolTip(BrandTerms::current().userLabel());
    setAccessibleName(BrandTerms::current().userLabel());
    // Reached with Tab, it shows a ring while it has the keyboard.
    setFocusPolicy(Qt::TabFocus);
    // The ring radius is 24 / 2 + 2 = 14, two points more than the avatar's radius of 12.
    setStyleSheet(QStringLiteral("QToolButton { padding: 0; background: transparent; }")
                  + focusRingRules(QStringLiteral("QToolButton"), FocusRingOn::light,
                                   avatarSize / 2 + 2));
    _showPlaceholder();
}

void AccountAvatarButton::setAvatarUrl(const QString &url)
{
    // Setting the same URL again neither reloads nor flashes the icon.
    if (url == _url)
        return;
    _url = url;
    _showPlaceholder();
    // An empty URL leaves the account icon in place and starts no fetch.
    if (!url.isEmpty())
        runUnawaited(_load(url));
}

void AccountAvatarButton::_showPlaceholder()
{
    setIcon(lineIcon(LineIcon::personCircle, appTheme().navy, avatarSize));
    _showsAvatar = false;
}

QCoro::Task<> AccountAvatarButton::_load(QString url)
{
    // The button can be destroyed while the fetch is awaited; the QPointer turns null in that
    // case.
    QPointer<AccountAvatarButton> self = this;
    const OutsidePicture::Fit kept = AvatarImage::thumbnailFit();
    const QPixmap image = co_await AvatarImage::fetch(url, kept, OutsidePicture::Kind::avatar);
    // A picture that cannot be loaded leaves the account icon in place.
    if (!self || self->_url != url || image.isNull())
        co_return;
    self->setIcon(QIcon(AvatarImage::circled(image, avatarSize)));
    self->_showsAvatar = true;
}

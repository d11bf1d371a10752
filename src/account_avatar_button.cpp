/*
 * Shows the account's picture as a round 24-pixel icon on a flat tool button, with a drawn account
 * icon in its place until a picture arrives. setAvatarUrl puts the placeholder back and starts
 * _load, which fetches the URL through one shared HubHttp and swaps the icon in only when the
 * answer still matches the current URL.
 */
#include "account_avatar_button.h"

#include "brand_terms.h"
#include "theme/app_theme.h"
#include "utils/hub_http.h"
#include "utils/unawaited.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {
constexpr int avatarSize = 24;

// One client serves every avatar button; it is made on first use.
HubHttp &imageHttp()
{
    static HubHttp http;
    return http;
}

QPixmap circled(const QPixmap &source)
{
    // Covers the square, keeping the aspect ratio. For example, a 48x32 picture becomes 36x24 and
    // is drawn at x = -6, so its middle 24 columns show inside the circle.
    const QPixmap scaled = source.scaled(avatarSize, avatarSize, Qt::KeepAspectRatioByExpanding,
                                         Qt::SmoothTransformation);
    QPixmap result(avatarSize, avatarSize);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addEllipse(0, 0, avatarSize, avatarSize);
    painter.setClipPath(clip);
    painter.drawPixmap((avatarSize - scaled.width()) / 2, (avatarSize - scaled.height()) / 2, scaled);
    return result;
}

QPixmap accountIcon()
{
    QPixmap pixmap(avatarSize, avatarSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(appTheme().navy);
    painter.drawEllipse(1, 1, avatarSize - 2, avatarSize - 2);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(8, 5, 8, 8));
    // Qt angles are in sixteenths of a degree, so this is the upper half of the ellipse, drawn as
    // the shoulders.
    painter.drawChord(QRectF(5, 14, 14, 12), 0, 180 * 16);
    return pixmap;
}
} // namespace

AccountAvatarButton::AccountAvatarButton(QWidget *parent) : QToolButton(parent)
{
    setObjectName(QStringLiteral("AccountAvatarButton"));
    setAutoRaise(true);
    setIconSize(QSize(avatarSize, avatarSize));
    setToolTip(BrandTerms::current().userLabel());
    setAccessibleName(BrandTerms::current().userLabel());
    setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; background: transparent; }"));
    _showPlaceholder();
}

void AccountAvatarButton::setAvatarUrl(const QString &url)
{
    // An unchanged URL keeps the shown picture and starts no second request.
    if (url == _url)
        return;
    _url = url;
    _showPlaceholder();
    if (!url.isEmpty())
        runUnawaited(_load(url));
}

void AccountAvatarButton::_showPlaceholder()
{
    setIcon(QIcon(accountIcon()));
    _showsAvatar = false;
}

QCoro::Task<> AccountAvatarButton::_load(QString url)
{
    QPointer<AccountAvatarButton> self = this;
    try {
        const HubResponse response = co_await imageHttp().send(
            "GET", QUrl(url), QByteArray(), HubRequestOptions(HubHeaderSet::acceptOnly, true));
        // The button may be gone, or given another URL, while the request runs; a late answer for
        // an older URL is dropped.
        if (!self || self->_url != url || response.statusCode() != 200)
            co_return;
        QPixmap image;
        if (!image.loadFromData(response.body()))
            co_return;
        self->setIcon(QIcon(circled(image)));
        self->_showsAvatar = true;
    } catch (...) {
        // Keep the account icon while the picture cannot be loaded.
    }
}

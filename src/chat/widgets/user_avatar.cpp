/*
 * Paints a round avatar widget, showing either a picture from the shared AvatarImageCache or an
 * initial on a coloured disc, and provides the free painting helpers it uses. The constructor
 * fixes the initial, URL, radius and colours, asks the cache to start loading, and listens to the
 * cache's finished signal to repaint. paintEvent and shows() both read the cache's current state,
 * so the widget keeps no copy of the image. The tooltip adds the cache's refusal reason to any
 * tooltip set on the widget.
 */
#include "chat/widgets/user_avatar.h"

#include "chat/widgets/avatar_image_cache.h"
#include "utils/avatar_image.h"

#include <QHelpEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <cmath>

// Checks only for a leading surrogate pair. A name whose first character takes two UTF-16 units
// returns both units; any other name returns its first unit.
QString avatarInitial(const QString &name, const QString &fallback)
{
    if (name.isEmpty())
        return fallback;
    const bool pair =
            name.size() > 1 && name.at(0).isHighSurrogate() && name.at(1).isLowSurrogate();
    return name.left(pair ? 2 : 1);
}

void paintInitialDisc(QPainter &painter, const QRectF &circle, const QString &initial,
                      const QColor &background, const QColor &foreground, qreal pixelSize)
{
    // Saving and restoring around the drawing returns the caller's pen, brush, font and render
    // hints unchanged.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(background);
    painter.drawEllipse(circle);
    if (!initial.isEmpty()) {
        // For radius 40 the pixel size is 26.4, which at 96 dpi becomes 26.4 * 72 / 96 = 19.8
        // points.
        QFont font = painter.font();
        // Fonts take whole pixels; points keep the fraction (0.66 of the radius).
        font.setPointSizeF(pixelSize * 72.0 / painter.device()->logicalDpiY());
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(foreground);
        painter.drawText(circle, Qt::AlignCenter, initial);
    }
    painter.restore();
}

void paintCircledImage(QPainter &painter, const QRectF &circle, const QPixmap &image)
{
    // The circled image is made at device resolution and then given the same ratio, so it draws at
    // the circle's logical size. A 40-unit circle at ratio 2 asks for an 80-pixel side, and ceil
    // rounds a fractional 37.5 up to 38.
    const qreal ratio = painter.device()->devicePixelRatioF();
    const int side = int(std::ceil(circle.width() * ratio));
    QPixmap circled = AvatarImage::circled(image, side);
    circled.setDevicePixelRatio(ratio);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The source rectangle is the whole circled pixmap, fitted into circle with smooth scaling.
    painter.drawPixmap(circle, circled, QRectF(QPointF(0, 0), QSizeF(circled.size())));
    painter.restore();
}

UserAvatar::UserAvatar(const QString &name, const std::optional<QString> &avatarUrl, qreal radius,
                       const QColor &background, const QColor &foreground, QWidget *parent)
    : QWidget(parent),
      _initial(avatarInitial(name, QStringLiteral("?"))),
      _url(avatarUrl.value_or(QString())),
      _radius(radius),
      _background(background),
      _foreground(foreground)
{
    setObjectName(QStringLiteral("UserAvatar"));
    // The size is fixed to sizeHint, the circle's diameter rounded up, so layouts never stretch or
    // squash the avatar.
    setFixedSize(sizeHint());
    setAccessibleName(name);
    // With no URL, nothing is connected or fetched, and the avatar only ever shows the initial.
    if (!_url.isEmpty()) {
        connect(&AvatarImageCache::instance(), &AvatarImageCache::finished, this,
                &UserAvatar::_onImageFinished);
        // Starts the load now rather than at the first paint, which a hidden avatar never gets;
        // its paint moves it ahead of the pictures not on screen.
        AvatarImageCache::instance().prefetch(_url);
    }
}

QSize UserAvatar::sizeHint() const
{
    // ceil keeps the whole circle inside the widget: radius 12.3 gives a diameter of 24.6 and a
    // 25-pixel side.
    const int side = int(std::ceil(2 * _radius));
    return QSize(side, side);
}

UserAvatar::Shows UserAvatar::shows() const
{
    if (_url.isEmpty())
        return Shows::initial;
    // Only a loaded image is shown, and only a loading one leaves the space blank. No attempt yet
    // and a failed load both fall back to the initial.
    switch (AvatarImageCache::instance().state(_url)) {
    case AvatarImageCache::State::loaded:
        return Shows::image;
    case AvatarImageCache::State::loading:
        return Shows::nothing;
    case AvatarImageCache::State::none:
    case AvatarImageCache::State::failed:
        break;
    }
    return Shows::initial;
}

void UserAvatar::_onImageFinished(const QString &url)
{
    if (url == _url)
        update();
}

QString UserAvatar::toolTipText() const
{
    // Joins the two with a newline when both a set tooltip and a refusal reason exist. Otherwise
    // it returns whichever one is present, or empty when neither is.
    const QString reason = _url.isEmpty()
            ? QString()
            : OutsidePicture::shownReason(AvatarImageCache::instance().refusal(_url));
    if (reason.isEmpty() || toolTip().isEmpty())
        return reason.isEmpty() ? toolTip() : reason;
    return toolTip() + QLatin1Char('\n') + reason;
}

bool UserAvatar::event(QEvent *event)
{
    if (event->type() != QEvent::ToolTip)
        return QWidget::event(event);
    // The event is always consumed. With no text, any tooltip still on screen is hidden rather
    // than left from earlier.
    const QString text = toolTipText();
    if (text.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), text, this);
    return true;
}

void UserAvatar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRectF circle(0, 0, 2 * _radius, 2 * _radius);
    // A non-null image from the cache is drawn straight away. Otherwise only the initial state
    // paints anything, so while the picture loads the widget stays transparent.
    const QPixmap image = _url.isEmpty() ? QPixmap() : AvatarImageCache::instance().image(_url);
    if (!image.isNull()) {
        paintCircledImage(painter, circle, image);
        return;
    }
    if (shows() == Shows::initial)
        paintInitialDisc(painter, circle, _initial, _background, _foreground, initialPixelSize());
}

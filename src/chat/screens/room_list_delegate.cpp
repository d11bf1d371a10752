/*
 * Paints each room or DM row from the RoomListRow that the model holds, laying it out from both
 * edges. The avatar sits at the left padding. The chevron and the unread pill take space from the
 * right edge. Title and subtitle fill the width between them. Icon marks are cached as pixmaps.
 * The avatar circle is computed by one helper so that painting and the tooltip hit test agree on
 * where it is.
 */
#include "chat/screens/room_list_delegate.h"

#include "chat/screens/room_list_model.h"
#include "chat/widgets/avatar_image_cache.h"
#include "chat/widgets/user_avatar.h"
#include "theme/app_theme.h"
#include "theme/palette.h"
#include "widgets/line_icon.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

namespace {

// The lock, group and phone marks are drawn at this size before the title.
constexpr int markSize = 16;
constexpr int chevronSize = 18;

// The marks are drawn often and never change: one pixmap each.
const QPixmap &markPixmap(LineIcon icon, const QColor &color, int size)
{
    // Never pruned; each distinct icon, size and colour adds one entry, so a theme colour change
    // adds pixmaps rather than replacing them.
    static QHash<QString, QPixmap> pixmaps;
    // The colour goes in as hex ARGB, so two colours that differ only in alpha get separate
    // pixmaps.
    const QString key =
            QStringLiteral("%1/%2/%3").arg(int(icon)).arg(size).arg(color.rgba(), 0, 16);
    auto found = pixmaps.find(key);
    if (found == pixmaps.end())
        found = pixmaps.insert(key, lineIconPixmap(icon, color, size));
    return *found;
}

} // namespace

RoomListDelegate::RoomListDelegate(int rowHeight, QObject *parent)
    : QStyledItemDelegate(parent), _rowHeight(rowHeight)
{ }

QSize RoomListDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    // Every row is the same height, and the width follows whatever the view offers.
    return QSize(option.rect.width(), _rowHeight);
}

QRectF RoomListDelegate::_avatarCircle(const QRectF &box, const RoomListRow &row)
{
    // The circle is centred vertically in the row. A room avatar of radius 28 gives a 56-pixel
    // square whose left edge is 16 pixels in from the row.
    const qreal diameter = 2 * row.avatar.radius;
    return QRectF(box.left() + horizontalPadding, box.center().y() - diameter / 2, diameter,
                  diameter);
}

bool RoomListDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view,
                                 const QStyleOptionViewItem &option, const QModelIndex &index)
{
    const auto *model = qobject_cast<const RoomListModel *>(index.model());
    // Anything that is not a tooltip for this model goes to the base delegate unchanged.
    if (!model || !event || event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const RoomListRow &row = model->rowAt(index.row());
    const QString reason = row.avatar.imageUrl.isEmpty()
            ? QString()
            : OutsidePicture::shownReason(
                    AvatarImageCache::instance().refusal(row.avatar.imageUrl));
    // Both branches return true, so the base delegate never shows a tooltip of its own for these
    // rows. Outside the circle's square, or when nothing was refused, any shown tip is hidden.
    if (reason.isEmpty() || !_avatarCircle(option.rect, row).contains(event->pos())) {
        QToolTip::hideText();
        return true;
    }
    QToolTip::showText(event->globalPos(), reason, view);
    return true;
}

void RoomListDelegate::_paintAvatar(QPainter &painter, const QRectF &circle,
                                    const RoomListRow &row) const
{
    const RoomListRow::Avatar &avatar = row.avatar;
    const QPixmap image = avatar.imageUrl.isEmpty()
            ? QPixmap()
            : AvatarImageCache::instance().image(avatar.imageUrl);
    // A cached picture wins. Otherwise the disc is painted, and it carries the initial only when
    // there is no URL or the row asks for the initial behind its picture.
    if (!image.isNull()) {
        paintCircledImage(painter, circle, image);
        return;
    }
    const bool showInitial = avatar.imageUrl.isEmpty() || avatar.initialBehindImage;
    paintInitialDisc(painter, circle, showInitial ? avatar.initial : QString(), avatar.background,
                     avatar.foreground, avatar.radius * 0.8);
}

qreal RoomListDelegate::_paintBadge(QPainter &painter, const QString &text, qreal right,
                                    qreal centreY) const
{
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(12);
    const QFontMetricsF metrics(font);
    const qreal height = 20;
    // The pill is at least as wide as it is tall, so a short count stays a 20-pixel circle. Text
    // 30 pixels wide gives a pill 44 pixels wide.
    const qreal width = std::max(height, metrics.horizontalAdvance(text) + 14);
    const QRectF pill(right - width, centreY - height / 2, width, height);
    // save and restore keep the bold font, the brush and antialiasing from leaking into the text
    // painted after the badge.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(appTheme().red);
    painter.drawRoundedRect(pill, height / 2, height / 2);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(pill, Qt::AlignCenter, text);
    painter.restore();
    // The caller subtracts a gap from this to find where the title must stop.
    return pill.left();
}

void RoomListDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                             const QModelIndex &index) const
{
    const auto *model = qobject_cast<const RoomListModel *>(index.model());
    // A model of another type has no RoomListRow to read, so nothing is painted.
    if (!model)
        return;
    const RoomListRow &row = model->rowAt(index.row());
    const QRectF box = option.rect;
    painter->save();
    // Hover and keyboard focus share one highlight, because the view allows no selection.
    if (option.state & (QStyle::State_MouseOver | QStyle::State_HasFocus))
        painter->fillRect(box, Palette::navyHover);

    const QRectF circle = _avatarCircle(box, row);
    _paintAvatar(*painter, circle, row);

    const qreal textLeft = circle.right() + avatarGap;
    // For a 400-wide row, right starts at 384. The chevron then takes 366 to 384 and moves right
    // to 358. A 24-wide badge spans 334 to 358 and leaves right at 324.
    qreal right = box.right() - horizontalPadding;
    if (row.chevron) {
        const QPixmap &chevron = markPixmap(LineIcon::chevronRight, Palette::greyText, chevronSize);
        painter->drawPixmap(QPointF(right - chevronSize, box.center().y() - chevronSize / 2.0),
                            chevron);
        right -= chevronSize + 8;
    }
    if (!row.badge.isEmpty())
        right = _paintBadge(*painter, row.badge, right, box.center().y()) - 10;

    // First line: the marks, then the bold name.
    QFont titleFont = option.font;
    titleFont.setBold(true);
    titleFont.setPixelSize(15);
    const QFontMetricsF titleMetrics(titleFont);
    QFont subtitleFont = option.font;
    subtitleFont.setPixelSize(13);
    const QFontMetricsF subtitleMetrics(subtitleFont);
    const qreal lineGap = 4;
    // The two lines plus their gap are centred together in the row, and the title's vertical
    // centre is kept for aligning the marks.
    const qreal blockHeight = titleMetrics.height() + lineGap + subtitleMetrics.height();
    const qreal titleTop = box.center().y() - blockHeight / 2;
    const qreal titleCentre = titleTop + titleMetrics.height() / 2;

    qreal x = textLeft;
    // Each mark advances x by its size plus 4, so the title starts after however many marks were
    // drawn.
    const auto drawMark = [&](LineIcon icon, const QColor &color) {
        painter->drawPixmap(QPointF(x, titleCentre - markSize / 2.0),
                            markPixmap(icon, color, markSize));
        x += markSize + 4;
    };
    if (row.lockIcon)
        drawMark(LineIcon::lock, appTheme().body);
    if (row.groupIcon)
        drawMark(LineIcon::group, appTheme().body);
    if (row.phoneIcon)
        drawMark(LineIcon::phoneFilled, Palette::green);

    painter->setFont(titleFont);
    painter->setPen(appTheme().bodyLarge);
    // When the marks and the badge leave no room, the width clamps to 0 rather than going
    // negative. The elided text is then empty.
    const QRectF titleBox(x, titleTop, std::max<qreal>(0, right - x), titleMetrics.height());
    painter->drawText(titleBox, Qt::AlignLeft | Qt::AlignVCenter,
                      titleMetrics.elidedText(row.title, Qt::ElideRight, titleBox.width()));

    painter->setFont(subtitleFont);
    painter->setPen(Palette::greyText);
    // The subtitle starts at textLeft, under the marks as well as the name, so it can be wider
    // than the title.
    const QRectF subtitleBox(textLeft, titleTop + titleMetrics.height() + lineGap,
                             std::max<qreal>(0, right - textLeft), subtitleMetrics.height());
    painter->drawText(
            subtitleBox, Qt::AlignLeft | Qt::AlignVCenter,
            subtitleMetrics.elidedText(row.subtitle, Qt::ElideRight, subtitleBox.width()));

    // The last row gets no rule. Rules start at the text, so they do not run under the avatars.
    if (index.row() + 1 < model->rowCount()) {
        painter->setPen(QPen(Palette::rule, 1));
        painter->drawLine(QPointF(textLeft, box.bottom() + 0.5),
                          QPointF(box.right(), box.bottom() + 0.5));
    }
    painter->restore();
}

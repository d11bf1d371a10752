/*
 * Paints each message row of a MessageListModel and turns mouse presses on it into signals.
 * Measuring, painting, tool tips and hit checks all go through layoutOf, which builds a
 * MessageRowLayout for a row key and width and keeps the last 300 in a QCache. sizeHint also keeps
 * a lighter hash of width and height per key, so laying the list out again usually needs no
 * layout. Changing the member names, the phone linking or the option font drops both stores.
 * editorEvent times left presses to tell a long press from a click, then _click or _secondary
 * picks the first hit area in a fixed order and emits its signal.
 */
#include "chat/screens/message_row_delegate.h"

#include "auth/auth_service.h"
#include "chat/message_avatar.h"
#include "chat/screens/message_list_model.h"
#include "chat/widgets/avatar_image_cache.h"
#include "chat/widgets/avatar_palette.h"
#include "chat/widgets/user_avatar.h"
#include "theme/app_icons.h"
#include "theme/app_theme.h"
#include "theme/palette.h"
#include "variant/app_variant.h"
#include "widgets/line_icon.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <algorithm>

namespace {

constexpr qreal bubbleRadius = 14;
// Each layout is inserted with the default cost of 1, so this is the number of layouts kept; the
// least recently used go first.
constexpr int keptLayouts = 300;

// Takes the colour by value, so the palette constant passed in keeps its own alpha.
QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(alpha);
    return color;
}

// The picture an avatar shows: the sender's URL; for an own message that has none at all,
// the signed-in user's.
QString avatarUrlOf(const MessageRowLayout &layout)
{
    // A sender URL that is present is returned even when empty; only a missing one falls through
    // to the signed-in user's for an own message.
    const Message &message = layout.message();
    if (message.senderAvatarUrl())
        return *message.senderAvatarUrl();
    if (layout.isOwn())
        return AuthService::myAvatarUrl().value_or(QString());
    return QString();
}

// Where the check mark of an own message confirmed by the hub stands on its time line; null for
// any other row.
QRectF sentMarkRect(const MessageRowLayout &layout)
{
    // Recomputes the x that _paintTimeLine reaches before drawing the check mark, so the tool tip
    // hit area and the painted mark match; the two must change together.
    const QRectF line = layout.timeLine();
    if (line.isNull() || !layout.isOwn()
        || layout.message().sendStatus() != MessageSendStatus::sent)
        return QRectF();
    qreal x = line.left();
    if (layout.timeText())
        x += QFontMetricsF(layout.smallFont()).horizontalAdvance(*layout.timeText()) + 4;
    // A 14 by 14 square centred on the line, the size the check pixmap is drawn at.
    return QRectF(x, line.center().y() - 7, 14, 14);
}

void drawElided(QPainter &painter, const QRectF &rect, const QString &text, Qt::Alignment align)
{
    // The elision width is the rect's, measured with the painter's current font, so callers set
    // the font first; vertical centring is always added to the caller's alignment.
    const QFontMetricsF metrics(painter.font());
    painter.drawText(rect, align | Qt::AlignVCenter,
                     metrics.elidedText(text, Qt::ElideRight, rect.width()));
}

// What stands in a picture's place when it cannot be shown: the fixed text, and why when the
// picture was refused for what it holds.
QString failedPictureText(OutsidePicture::Why why)
{
    // An empty reason leaves only the fixed text; otherwise the reason follows on a second line.
    const QString reason = OutsidePicture::shownReason(why);
    const QString failed = QStringLiteral("画像を読み込めませんでした");
    return reason.isEmpty() ? failed : failed + QLatin1Char('\n') + reason;
}

} // namespace

MessageRowDelegate::MessageRowDelegate(QObject *parent) : QStyledItemDelegate(parent)
{
    // Bounds how many full layouts stay alive; the lighter measures in _measures have their own
    // limit in sizeHint.
    _layouts.setMaxCost(keptLayouts);
}

MessageRowLayout::Context MessageRowDelegate::_context(const QFont &font) const
{
    // The layout reads the user id when it is built, so a cached layout keeps whatever id held at
    // that moment until the caches are cleared.
    MessageRowLayout::Context context;
    context.font = font;
    context.memberNames = _memberNames;
    context.linkPhones = _linkPhones;
    context.myId = AuthService::userId();
    return context;
}

void MessageRowDelegate::_invalidate()
{
    // Both stores go, because a measure left behind would hand the view a height from the old
    // names or settings; the signal then lets the view ask every row again.
    _measures.clear();
    _layouts.clear();
    Q_EMIT layoutInvalidated();
}

void MessageRowDelegate::setMemberNames(const QStringList &names)
{
    // An unchanged value returns early, which spares a full remeasure of the list.
    if (_memberNames == names)
        return;
    _memberNames = names;
    _invalidate();
}

void MessageRowDelegate::setLinkPhones(bool link)
{
    if (_linkPhones == link)
        return;
    _linkPhones = link;
    _invalidate();
}

std::shared_ptr<const MessageRowLayout> MessageRowDelegate::layoutOf(const QModelIndex &index,
                                                                     int width) const
{
    // A foreign model or a row past the model's count gives nullptr; every caller checks for it
    // before using the layout.
    const auto *model = qobject_cast<const MessageListModel *>(index.model());
    if (!model || index.row() >= model->count())
        return nullptr;
    const quint64 key = model->keyAt(index.row());
    // A kept layout is reused only at the same width: a resized row gets a new layout, which
    // replaces the old one under the same key. Looking it up also makes it the most recently used.
    if (auto *kept = _layouts.object(key); kept && (*kept)->width() == width)
        return *kept;
    auto layout = std::make_shared<const MessageRowLayout>(model->messageAt(index.row()), width,
                                                           _context(_font));
    // The cache owns the heap holder and deletes it on eviction, but a shared_ptr already returned
    // still keeps the layout itself alive.
    _layouts.insert(key, new std::shared_ptr<const MessageRowLayout>(layout));
    return layout;
}

QSize MessageRowDelegate::sizeHint(const QStyleOptionViewItem &option,
                                   const QModelIndex &index) const
{
    const auto *model = qobject_cast<const MessageListModel *>(index.model());
    if (!model || index.row() >= model->count())
        return QSize();
    // sizeHint is const, yet the font comes only with the option, so the member is updated through
    // a cast; paint and the hit checks then build layouts with the font last measured.
    auto *self = const_cast<MessageRowDelegate *>(this);
    if (self->_font != option.font) {
        self->_font = option.font;
        _measures.clear();
        _layouts.clear();
    }
    const quint64 key = model->keyAt(index.row());
    const int width = option.rect.width();
    // Rows replaced or gone leave their measures behind; past twice the list they go at once.
    if (_measures.size() > 2 * model->count() + 64)
        _measures.clear();
    const auto found = _measures.constFind(key);
    if (found != _measures.constEnd() && found->width == width)
        return QSize(width, found->height);
    // The row was checked against the model's count above, so layoutOf cannot return nullptr here.
    const auto layout = layoutOf(index, width);
    // Stores the width with the height, so the same key at another width misses and is measured
    // again.
    _measures.insert(key, Measure{width, layout->height()});
    return QSize(width, layout->height());
}

void MessageRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                               const QModelIndex &index) const
{
    const auto layout = layoutOf(index, option.rect.width());
    if (!layout)
        return;
    painter->save();
    // Layout rects are in the row's own coordinates; translating to the row's corner lets every
    // paint helper use them as they are, and save and restore hand the view its painter state
    // back.
    painter->translate(option.rect.topLeft());
    painter->setRenderHint(QPainter::Antialiasing);
    if (layout->isSystem())
        _paintSystem(*painter, *layout);
    else
        _paintBubble(*painter, *layout);
    painter->restore();
}

void MessageRowDelegate::_paintSystem(QPainter &painter, const MessageRowLayout &layout) const
{
    const QRectF pill = layout.bubble();
    // Half the height gives round ends: a 24 high pill gets radius 12, while a 50 high one is
    // capped at 16.
    const qreal radius = std::min<qreal>(pill.height() / 2, 16);
    const bool pickup = !layout.pickupLine().isNull();
    // Only a pill that offers a pickup line gets an outline, marking it as tappable.
    painter.setPen(pickup ? QPen(withAlpha(Palette::navy, 0.4), 1) : QPen(Qt::NoPen));
    painter.setBrush(withAlpha(Palette::navy, 0.08));
    painter.drawRoundedRect(pill, radius, radius);
    painter.setPen(Palette::greyText);
    layout.text()->draw(&painter, layout.textOrigin());
    if (const QTextLayout *note = layout.note())
        note->draw(&painter, layout.noteOrigin());
    if (pickup) {
        QFont font = layout.nameFont();
        font.setWeight(QFont::Bold);
        painter.setFont(font);
        painter.setPen(Palette::navy);
        painter.drawText(layout.pickupLine(), Qt::AlignCenter, QStringLiteral("タップして取得"));
    }
}

void MessageRowDelegate::_paintBubble(QPainter &painter, const MessageRowLayout &layout) const
{
    const CustomColors &colors = appTheme().customColors;
    painter.setPen(QPen(Palette::bubbleBorder, 1));
    painter.setBrush(layout.isOwn() ? colors.myBubble : colors.otherBubble);
    // Insetting by half a pixel keeps the 1 wide pen inside the bubble rect and on pixel centres.
    painter.drawRoundedRect(layout.bubble().adjusted(0.5, 0.5, -0.5, -0.5), bubbleRadius,
                            bubbleRadius);
    // Order is paint order: the bubble goes first so that the avatar, text, attachments and chips
    // drawn later lie on top of it.
    _paintAvatar(painter, layout);
    if (!layout.reactButton().isNull())
        painter.drawPixmap(layout.reactButton().adjusted(4, 4, -4, -4).toRect(),
                           lineIconPixmap(LineIcon::addReaction, Palette::greyText, 18));
    _paintQuote(painter, layout);

    painter.setFont(layout.nameFont());
    painter.setPen(Palette::greyText);
    drawElided(painter, layout.name(), layout.sender(), Qt::AlignLeft);
    if (!layout.botBadge().isNull()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(withAlpha(Palette::navy, 0.12));
        painter.drawRoundedRect(layout.botBadge(), 3, 3);
        painter.setFont(layout.smallFont());
        painter.setPen(Palette::navy);
        painter.drawText(layout.botBadge(), Qt::AlignCenter, QStringLiteral("BOT"));
    }
    if (const QTextLayout *text = layout.text()) {
        painter.setPen(Palette::messageText);
        text->draw(&painter, layout.textOrigin());
    }
    _paintAttachments(painter, layout);
    _paintChips(painter, layout);
    if (const QTextLayout *note = layout.note()) {
        painter.setPen(Palette::greyText);
        note->draw(&painter, layout.noteOrigin());
    }
    if (!layout.pickupLine().isNull()) {
        const QRectF chip = layout.pickupLine().adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(withAlpha(Palette::navy, 0.6), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(chip, chip.height() / 2, chip.height() / 2);
        QFont font = layout.nameFont();
        font.setWeight(QFont::Bold);
        painter.setFont(font);
        painter.setPen(Palette::navy);
        painter.drawText(layout.pickupLine(), Qt::AlignCenter, QStringLiteral("タップして取得"));
    }
    _paintTimeLine(painter, layout);
    _paintFailedActions(painter, layout);
}

void MessageRowDelegate::_paintAvatar(QPainter &painter, const MessageRowLayout &layout) const
{
    const Message &message = layout.message();
    const QRectF circle = layout.avatar();
    // Three sources in turn: the app icon for a bot message that uses it, then a cached picture,
    // then a disc with the sender's initial.
    if (botMessageUsesFlavorAvatar(message)) {
        paintCircledImage(
                painter, circle,
                AppIcons::appIcon(AppVariant::appIconAsset(), MessageRowLayout::avatarSize));
        return;
    }
    const QString url = avatarUrlOf(layout);
    if (!url.isEmpty()) {
        // A null pixmap means no picture is ready for this URL, so the disc is painted in its
        // place.
        const QPixmap image = AvatarImageCache::instance().image(url);
        if (!image.isNull()) {
            paintCircledImage(painter, circle, image);
            return;
        }
    }
    // The disc's colour comes from the user id and not the name, so a sender keeps one colour when
    // the name changes.
    paintInitialDisc(painter, circle,
                     avatarInitial(message.sender(), QStringLiteral("?")).toUpper(),
                     AvatarPalette::colorFor(message.userId()), Qt::white, 14);
}

void MessageRowDelegate::_paintQuote(QPainter &painter, const MessageRowLayout &layout) const
{
    const QRectF quote = layout.quote();
    if (quote.isNull())
        return;
    // A quote rect is only laid out for a reply, so replyTo() is dereferenced without a check.
    const bool deleted = layout.message().replyTo()->deleted();
    painter.setPen(Qt::NoPen);
    painter.setBrush(Palette::quoteBackground);
    painter.drawRoundedRect(quote, 6, 6);
    painter.setBrush(Palette::navy);
    // The left edge is overpainted with a 3 wide navy bar over the rounded background.
    painter.drawRect(QRectF(quote.left(), quote.top(), 3, quote.height()));
    const QRectF inner = quote.adjusted(10, 5, -10, -5);
    QFont small = layout.smallFont();
    // A deleted original shows only its preview, in italics and grey, with no sender line.
    if (deleted) {
        small.setItalic(true);
        painter.setFont(small);
        painter.setPen(Palette::greyText);
        drawElided(painter, inner, layout.quotePreview(), Qt::AlignLeft);
        return;
    }
    qreal y = inner.top();
    if (!layout.quoteSender().isEmpty()) {
        painter.setFont(layout.quoteSenderFont());
        painter.setPen(Palette::navy);
        // The sender line takes exactly one line of its font; the preview gets whatever height is
        // left in the inner rect.
        const qreal height = QFontMetricsF(layout.quoteSenderFont()).height();
        drawElided(painter, QRectF(inner.left(), y, inner.width(), height), layout.quoteSender(),
                   Qt::AlignLeft);
        y += height;
    }
    painter.setFont(small);
    painter.setPen(Palette::messageText);
    drawElided(painter, QRectF(inner.left(), y, inner.width(), inner.bottom() - y),
               layout.quotePreview(), Qt::AlignLeft);
}

void MessageRowDelegate::_paintAttachments(QPainter &painter, const MessageRowLayout &layout) const
{
    QFont fileFont = layout.smallFont();
    fileFont.setPixelSize(14);
    for (const MessageRowLayout::Attachment &attachment : layout.attachments()) {
        const QRectF box = attachment.rect;
        if (attachment.image) {
            AvatarImageCache &images = AvatarImageCache::instance();
            const QPixmap image = images.image(attachment.imageUrl, OutsidePicture::Kind::picture);
            if (!image.isNull()) {
                painter.save();
                QPainterPath clip;
                clip.addRoundedRect(box, 12, 12);
                painter.setClipPath(clip);
                // Scaling to device pixels with KeepAspectRatioByExpanding fills the box and crops
                // the overflow. A 200 by 100 box at ratio 2 asks for 400 by 200; a 300 by 300
                // picture becomes 400 by 400, shown 200 by 200 and centred, so the clip hides 50
                // points above and below.
                const QPixmap covered =
                        image.scaled(box.size().toSize() * painter.device()->devicePixelRatioF(),
                                     Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
                const QSizeF shown = QSizeF(covered.size()) / painter.device()->devicePixelRatioF();
                painter.drawPixmap(QRectF(box.center().x() - shown.width() / 2,
                                          box.center().y() - shown.height() / 2, shown.width(),
                                          shown.height()),
                                   covered, QRectF(QPointF(), QSizeF(covered.size())));
                painter.restore();
            } else if (images.state(attachment.imageUrl) == AvatarImageCache::State::failed) {
                painter.setFont(fileFont);
                painter.setPen(Palette::greyText);
                painter.drawText(box, Qt::AlignCenter | Qt::TextWordWrap,
                                 failedPictureText(images.refusal(attachment.imageUrl)));
            }
            continue;
        }
        // Centres the 18 high icons on the box's middle.
        const qreal iconTop = box.center().y() - 9;
        painter.drawPixmap(QPointF(box.left(), iconTop),
                           lineIconPixmap(attachment.pdf ? LineIcon::pdf : LineIcon::file,
                                          attachment.pdf ? Palette::documentRed : Palette::navy,
                                          18));
        painter.drawPixmap(QPointF(box.right() - 18, iconTop),
                           lineIconPixmap(LineIcon::download, Palette::navy, 18));
        painter.setFont(fileFont);
        painter.setPen(Palette::messageText);
        // The 26 point insets leave room for an 18 wide icon and an 8 point gap at each end.
        drawElided(painter, box.adjusted(26, 0, -26, 0), attachment.name, Qt::AlignLeft);
    }
}

void MessageRowDelegate::_paintChips(QPainter &painter, const MessageRowLayout &layout) const
{
    painter.setFont(layout.chipFont());
    const QList<MessageReaction> &reactions = layout.message().reactions();
    for (const MessageRowLayout::Chip &chip : layout.chips()) {
        // chip.index points into the message's reaction list; a chip of the user's own reaction
        // gets the navy outline and tint.
        const bool mine = reactions.at(chip.index).reactedByMe();
        painter.setPen(QPen(mine ? Palette::navy : QColor(0xE0, 0xE0, 0xE0), 1));
        painter.setBrush(mine ? withAlpha(Palette::navy, 0.12) : QColor(0xEF, 0xEF, 0xEF));
        const QRectF rect = chip.rect.adjusted(0.5, 0.5, -0.5, -0.5);
        painter.drawRoundedRect(rect, rect.height() / 2, rect.height() / 2);
        painter.setPen(Palette::messageText);
        painter.drawText(chip.rect, Qt::AlignCenter, chip.label);
    }
}

void MessageRowDelegate::_paintTimeLine(QPainter &painter, const MessageRowLayout &layout) const
{
    const QRectF line = layout.timeLine();
    if (line.isNull())
        return;
    painter.setFont(layout.smallFont());
    painter.setPen(Palette::greyText);
    const QFontMetricsF metrics(layout.smallFont());
    qreal x = line.left();
    // The time comes first; a 4 point gap follows it before the status mark, the same step
    // sentMarkRect takes.
    if (layout.timeText()) {
        painter.drawText(QRectF(x, line.top(), line.width(), line.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, *layout.timeText());
        x += metrics.horizontalAdvance(*layout.timeText()) + 4;
    }
    // Others' messages show only the time; a send status belongs only to own messages.
    if (!layout.isOwn())
        return;
    const qreal middle = line.center().y();
    const MessageSendStatus status = layout.message().sendStatus();
    // A status other than sent gets an 8 point mark and its label; the label starts 12 points on,
    // past the mark and a 4 point gap.
    if (status != MessageSendStatus::sent) {
        // Unconfirmed: the send got no answer; the hub's copy replaces the row when it comes.
        // Failed: the hub does not have it.
        QColor tint = Palette::greyText;
        // Unconfirmed and failed each get their own tint; sending and any other status keep the
        // grey.
        if (status == MessageSendStatus::unconfirmed)
            tint = QColor(0xB2, 0x6A, 0x00);
        else if (status == MessageSendStatus::failed)
            tint = QColor(0xC6, 0x28, 0x28);
        painter.setPen(QPen(tint, 1.4));
        painter.setBrush(Qt::NoBrush);
        // Qt angles count sixteenths of a degree, so this is an open 270 degree arc beginning at
        // the top, set apart from the full circle of the other statuses.
        if (status == MessageSendStatus::sending)
            painter.drawArc(QRectF(x, middle - 4, 8, 8), 90 * 16, 270 * 16);
        else
            painter.drawEllipse(QRectF(x, middle - 4, 8, 8));
        painter.setPen(tint);
        painter.drawText(QRectF(x + 12, line.top(), line.right() - x - 12, line.height()),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         MessageRowLayout::sendStatusLabel(status));
        return;
    }
    painter.drawPixmap(sentMarkRect(layout).topLeft(),
                       lineIconPixmap(LineIcon::check, Palette::navy, 14));
}

bool MessageRowDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view,
                                   const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (event->type() == QEvent::ToolTip) {
        // The event position is in the view; subtracting the row's corner puts it in the row
        // coordinates that the layout rects use.
        const QString tip = toolTipAt(index, option.rect.width(),
                                      QPointF(event->pos() - option.rect.topLeft()));
        if (!tip.isEmpty()) {
            QToolTip::showText(event->globalPos(), tip, view);
            return true;
        }
    }
    // With no tip of its own, the event goes to the base class, which may show the model's tool
    // tip.
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

QString MessageRowDelegate::toolTipAt(const QModelIndex &index, int width,
                                      const QPointF &point) const
{
    const auto layout = layoutOf(index, width);
    if (!layout)
        return QString();
    if (layout->reactButton().contains(point))
        return QStringLiteral("リアクション");
    if (sentMarkRect(*layout).contains(point))
        return MessageRowLayout::sentMarkName();
    return QString();
}

void MessageRowDelegate::_paintFailedActions(QPainter &painter,
                                             const MessageRowLayout &layout) const
{
    // Both buttons are drawn whenever the resend one is laid out, so a layout is expected to give
    // the two together.
    if (layout.resendAction().isNull())
        return;
    QFont font = layout.nameFont();
    font.setWeight(QFont::Bold);
    painter.setFont(font);
    const std::pair<QRectF, QString> actions[] = {
            {layout.resendAction(), MessageRowLayout::resendLabel()},
            {layout.takeBackAction(), MessageRowLayout::takeBackLabel()}};
    for (const auto &[rect, label] : actions) {
        painter.setPen(QPen(Palette::navy, 1));
        painter.setBrush(Qt::white);
        painter.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), rect.height() / 2,
                                rect.height() / 2);
        painter.drawText(rect, Qt::AlignCenter, label);
    }
}

bool MessageRowDelegate::isActiveAt(const QModelIndex &index, int width, const QPointF &point) const
{
    const auto layout = layoutOf(index, width);
    if (!layout)
        return false;
    // A system row is active only as a whole pill and only when it offers a pickup line.
    if (layout->isSystem())
        return !layout->pickupLine().isNull() && layout->bubble().contains(point);
    // These targets mirror _click; adding a clickable area there needs the same area here, or the
    // pointer will not show it as clickable.
    const bool sender = !layout->message().isWebhook();
    if ((sender && (layout->avatar().contains(point) || layout->name().contains(point)))
        || layout->reactButton().contains(point) || layout->resendAction().contains(point)
        || layout->takeBackAction().contains(point))
        return true;
    for (const auto &chip : layout->chips()) {
        if (chip.rect.contains(point))
            return true;
    }
    for (const auto &attachment : layout->attachments()) {
        if (attachment.rect.contains(point))
            return true;
    }
    return layout->spanAt(point) != nullptr;
}

bool MessageRowDelegate::editorEvent(QEvent *event, QAbstractItemModel *model,
                                     const QStyleOptionViewItem &option, const QModelIndex &index)
{
    Q_UNUSED(model);
    const QEvent::Type type = event->type();
    // Only presses and releases are handled; every other event goes on to the view unhandled.
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease)
        return false;
    const auto layout = layoutOf(index, option.rect.width());
    if (!layout)
        return false;
    auto *mouse = static_cast<QMouseEvent *>(event);
    // Converted to row coordinates, as paint translates to the row's corner.
    const QPointF point = mouse->position() - QPointF(option.rect.topLeft());
    if (type == QEvent::MouseButtonPress) {
        // A press only starts the timer and returns false, so the view still sees it; the action
        // waits for the release.
        if (mouse->button() == Qt::LeftButton)
            _pressed.start();
        return false;
    }
    // A right release opens the secondary actions at once, whatever the timer says.
    if (mouse->button() == Qt::RightButton) {
        _secondary(*layout, point);
        return true;
    }
    if (mouse->button() != Qt::LeftButton)
        return false;
    // A left release with no recorded press counts as a click. Pressed at 0 and released at 600 ms
    // is a long press; the timer is reset so it cannot carry into the next release.
    const bool longPress = _pressed.isValid() && _pressed.elapsed() >= longPressMs;
    _pressed.invalidate();
    if (longPress)
        _secondary(*layout, point);
    else
        _click(*layout, point);
    return true;
}

void MessageRowDelegate::_click(const MessageRowLayout &layout, const QPointF &point)
{
    const Message &message = layout.message();
    // A system row reacts only to a pickup tap inside its pill; nothing else on it is clickable.
    if (layout.isSystem()) {
        if (message.parkPickupSlot() && layout.bubble().contains(point))
            Q_EMIT parkPickupActivated(message, *message.parkPickupSlot());
        return;
    }
    // The first matching area wins, so this order settles overlaps: action buttons, then pickup,
    // sender, chips, attachments and last the text spans.
    if (layout.reactButton().contains(point)) {
        Q_EMIT reactButtonActivated(message);
        return;
    }
    if (layout.resendAction().contains(point)) {
        Q_EMIT resendRequested(message);
        return;
    }
    if (layout.takeBackAction().contains(point)) {
        Q_EMIT takeBackRequested(message);
        return;
    }
    if (message.parkPickupSlot() && layout.pickupLine().contains(point)) {
        Q_EMIT parkPickupActivated(message, *message.parkPickupSlot());
        return;
    }
    // A webhook's avatar and name open nothing, since there is no member behind them.
    if (!message.isWebhook()
        && (layout.avatar().contains(point) || layout.name().contains(point))) {
        Q_EMIT senderActivated(message);
        return;
    }
    for (const auto &chip : layout.chips()) {
        if (chip.rect.contains(point)) {
            Q_EMIT reactionActivated(message, message.reactions().at(chip.index).emoji());
            return;
        }
    }
    for (const auto &attachment : layout.attachments()) {
        if (!attachment.rect.contains(point))
            continue;
        // attachment.index points into the message's attachment list, so the signal carries the
        // model's attachment and not the laid-out box.
        const Attachment &file = message.attachments().at(attachment.index);
        if (attachment.image)
            Q_EMIT imageActivated(message, file);
        else
            Q_EMIT fileActivated(message, file);
        return;
    }
    // A span that is not a phone number is treated as a link.
    if (const MentionText::Span *span = layout.spanAt(point)) {
        if (span->kind == MentionText::Span::Kind::phone)
            Q_EMIT phoneActivated(span->target);
        else
            Q_EMIT linkActivated(span->target);
    }
}

void MessageRowDelegate::_secondary(const MessageRowLayout &layout, const QPointF &point)
{
    const Message &message = layout.message();
    // System rows have no secondary actions.
    if (layout.isSystem())
        return;
    for (const auto &chip : layout.chips()) {
        if (chip.rect.contains(point)) {
            Q_EMIT reactionUsersRequested(message.reactions().at(chip.index));
            return;
        }
    }
    // Only picture attachments get actions of their own; a long press on a file falls through to
    // the bubble's actions.
    for (const auto &attachment : layout.attachments()) {
        if (attachment.image && attachment.rect.contains(point)) {
            Q_EMIT imageActionsRequested(message, message.attachments().at(attachment.index));
            return;
        }
    }
    // A point outside the bubble, such as on the avatar, does nothing.
    if (layout.bubble().contains(point))
        Q_EMIT actionsRequested(message);
}

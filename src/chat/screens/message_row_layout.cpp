/*
 * Computes, once in the constructor, where every part of one chat row stands, for a given row
 * width. A system message becomes a centred pill. Any other message becomes an avatar and a
 * bubble: _layOutBubble stacks the parts downward in a bubble placed at the origin, and each
 * helper returns its height and widens _contentWidth. The bubble is then sized to the widest part,
 * capped, and every rectangle is shifted to the row's left or right side. The one-line texts share
 * _oneLineLeft in call order: sender, quote, file names, then reaction emoji. spanAt hit-tests the
 * same QTextLayout the painter draws.
 */
#include "chat/screens/message_row_layout.h"

#include "chat/attachment_util.h"
#include "chat/message_time.h"
#include "chat/services/chat_api_service.h"
#include "chat/sticker_util.h"
#include "utils/shown_text.h"

#include <QFontMetricsF>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace {

// Pixel margins, gaps and sizes of the row's parts; the paddings sit inside the bubble, pill or
// quote box on each side.
constexpr int rowMarginX = 12;
constexpr int rowMarginY = 4;
constexpr int avatarGap = 6;
constexpr int paddingX = 12;
constexpr int paddingY = 8;
constexpr int partGap = 4;
// The bubble's inner width is at most this share of the row less padding: a 400 px row gives
// floor(376 * 0.66) - 24 = 224 px.
constexpr qreal bubbleShare = 0.66;
constexpr int systemPaddingX = 14;
constexpr int systemPaddingY = 6;
constexpr int quotePaddingX = 10;
constexpr int quotePaddingY = 5;
constexpr int imageWidth = 220;
constexpr int fileRowHeight = 26;
constexpr int fileIconSize = 18;
constexpr int chipHeight = 24;
constexpr int chipPaddingX = 8;
constexpr int chipGap = 4;
constexpr int badgePaddingX = 4;

// Takes the font by value, so the caller's font keeps its size and weight and each part gets its
// own copy.
QFont sized(QFont font, int pixels, QFont::Weight weight = QFont::Normal)
{
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

// Lays `layout` out in lines of `width`, breaking between words where the text has them
// (Japanese has none) and anywhere a line would overflow. Answers the height and the widest line.
std::pair<qreal, qreal> wrap(QTextLayout &layout, qreal width, Qt::Alignment alignment)
{
    QTextOption option(alignment);
    // A text with a run longer than any word (no place to break in it) is wrapped anywhere:
    // wrapping it at words lays each line of the run out twice, and with an emoji in the run
    // costs ten times as much (bench_chat_room --long).
    option.setWrapMode(ShownText::hasUnbreakableRun(layout.text())
                               ? QTextOption::WrapAnywhere
                               : QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    // The finished layout is kept with its line data, because the row draws the same layout at
    // every paint.
    layout.setCacheEnabled(true);
    layout.beginLayout();
    qreal y = 0;
    qreal widest = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // Every line gets the full width and stands under the one before, so the summed heights
        // give the layout's height.
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
        // The natural width is that of the glyphs, not the set line width, so a short text lets
        // the bubble or pill shrink to it.
        widest = std::max(widest, line.naturalTextWidth());
    }
    layout.endLayout();
    return {y, widest};
}

QString fileNameOf(const Attachment &attachment)
{
    // A missing or empty name both fall back to the same generic label.
    if (attachment.name() && !attachment.name()->isEmpty())
        return *attachment.name();
    return QStringLiteral("file");
}

// The text of a message as a row draws it: whole within the limits, else its head and an
// ellipsis.
QString shownContent(const QString &content, bool &cut)
{
    // Sets `cut` on every call, so a later reader of _textCut sees the result for the current
    // content.
    cut = !ShownText::showsWholeMessage(content);
    return cut ? ShownText::shownMessage(content) : content;
}

// QTextLayout breaks lines at line separators only; a line feed would join the lines. One code
// unit for another, so that the offsets of mentions, links and numbers stay.
QString withLineSeparators(QString text)
{
    return text.replace(QLatin1Char('\n'), QChar::LineSeparator);
}

} // namespace

QString MessageRowLayout::sendStatusLabel(MessageSendStatus status)
{
    // Only the three pending or failed states have labels; sent, and any value not listed, fall
    // through to an empty string.
    switch (status) {
    case MessageSendStatus::sending:
        return QStringLiteral("送信中");
    case MessageSendStatus::unconfirmed:
        return QStringLiteral("未確認");
    case MessageSendStatus::failed:
        return QStringLiteral("送信失敗");
    case MessageSendStatus::sent:
        break;
    }
    return QString();
}

QString MessageRowLayout::resendLabel()
{
    return QStringLiteral("再送信");
}

QString MessageRowLayout::takeBackLabel()
{
    return QStringLiteral("入力欄に戻す");
}

QString MessageRowLayout::cutTextNote()
{
    return QStringLiteral("長いメッセージのため先頭の一部だけを表示しています（「コピー」で全文を"
                          "取得できます）");
}

QString MessageRowLayout::cutSystemTextNote()
{
    return QStringLiteral("長いメッセージのため先頭の一部だけを表示しています");
}

QString MessageRowLayout::leftOutAttachmentsNote(qsizetype all)
{
    // %1 is the total that arrived and %2 the fixed cap, so 23 attachments read as 23 and 20.
    return QStringLiteral("添付ファイルは全 %1 件のうち先頭の %2 件だけを表示しています")
            .arg(all)
            .arg(shownAttachments);
}

QString MessageRowLayout::leftOutReactionsNote(qsizetype all)
{
    return QStringLiteral("リアクションは全 %1 件のうち先頭の %2 件だけを表示しています")
            .arg(all)
            .arg(shownReactions);
}

MessageRowLayout::MessageRowLayout(const Message &message, int width, const Context &context)
    : _message(message), _context(context), _width(width)
{
    // Without a signed-in id no message counts as own, so everything lays out on the left side.
    _own = context.myId && message.userId() == *context.myId;
    // Only a sent message gets a time; a pending or failed one shows its status label instead (see
    // _layOutBubble).
    if (message.sendStatus() == MessageSendStatus::sent)
        _timeText = formatMessageTime(message.createdAt());
    // All geometry is fixed here for this width; a different width needs a new layout.
    if (message.isSystem())
        _layOutSystem();
    else
        _layOutBubble();
}

// Each part's font derives from the context font with its own pixel size, so changing the view's
// family changes all parts.
QFont MessageRowLayout::nameFont() const
{
    return sized(_context.font, 12, QFont::DemiBold);
}

QFont MessageRowLayout::smallFont() const
{
    return sized(_context.font, 11);
}

QFont MessageRowLayout::quoteSenderFont() const
{
    return sized(_context.font, 11, QFont::DemiBold);
}

QFont MessageRowLayout::systemFont() const
{
    return sized(_context.font, 13, QFont::DemiBold);
}

QFont MessageRowLayout::chipFont() const
{
    return sized(_context.font, 13);
}

void MessageRowLayout::_layOutSystem()
{
    // The text wraps within the row less margins and pill padding, never below 40 px: a 400 px row
    // gives 348 px.
    const qreal textWidth = std::max(40, _width - 2 * rowMarginX - 2 * systemPaddingX);
    _text = std::make_shared<QTextLayout>(
            withLineSeparators(shownContent(_message.content(), _textCut)), systemFont());
    const auto [height, widest] = wrap(*_text, textWidth, Qt::AlignHCenter);
    qreal contentWidth = widest;
    qreal contentHeight = height;
    if (_textCut) {
        _note = std::make_shared<QTextLayout>(cutSystemTextNote(), smallFont());
        const auto [noteHeight, noteWidest] = wrap(*_note, textWidth, Qt::AlignHCenter);
        _noteOrigin = QPointF(0, contentHeight + 2);
        contentWidth = std::max(contentWidth, noteWidest);
        contentHeight += 2 + noteHeight;
    }
    // Room for one name-font line that is at least as wide as the pickup label, measured by
    // advance.
    if (_message.parkPickupSlot()) {
        const QFontMetricsF metrics(nameFont());
        const qreal line = metrics.height();
        contentWidth =
                std::max(contentWidth, metrics.horizontalAdvance(QStringLiteral("タップして取得")));
        _pickupLine = QRectF(0, contentHeight + 2, 0, line);
        contentHeight += 2 + line;
    }
    // The pill hugs the widest content plus padding and is centred in the row.
    const qreal pillWidth = std::ceil(contentWidth) + 2 * systemPaddingX;
    const qreal left = (_width - pillWidth) / 2;
    // Rounds the content height up before adding padding, so fractional line heights never clip
    // the last line.
    _bubble = QRectF(left, rowMarginY, pillWidth, std::ceil(contentHeight) + 2 * systemPaddingY);
    // Centred lines are placed within the text width: shift them so that the pill holds them.
    _textOrigin = QPointF(left + systemPaddingX - (textWidth - contentWidth) / 2,
                          _bubble.top() + systemPaddingY);
    if (_note)
        _noteOrigin += _textOrigin;
    if (!_pickupLine.isNull())
        _pickupLine =
                QRectF(left + systemPaddingX, _bubble.top() + systemPaddingY + _pickupLine.top(),
                       contentWidth, _pickupLine.height());
    // Truncating the bottom to int before the margin matches how the row height is reported.
    _height = int(_bubble.bottom()) + rowMarginY;
}

qreal MessageRowLayout::_layOutText(qreal left, qreal top, qreal width)
{
    const QString content = shownContent(_message.content(), _textCut);
    // Only an uncut text can be a sticker; a sticker is drawn large and trimmed, with no spans or
    // formats.
    _sticker = !_textCut && isStickerContent(content);
    QFont font = sized(_context.font, _sticker ? 48 : 15);
    _text = std::make_shared<QTextLayout>(
            _sticker ? content.trimmed() : withLineSeparators(content), font);
    if (!_sticker) {
        // Spans are found on the text before line separators replace line feeds; the swap keeps
        // offsets, so they index the laid-out text.
        _spans = MentionText::spans(content, _context.memberNames, _context.linkPhones);
        QList<QTextLayout::FormatRange> formats;
        for (const MentionText::Span &span : _spans) {
            // Plain spans keep the layout's default format; every other kind gets the same colour.
            if (span.kind == MentionText::Span::Kind::plain)
                continue;
            QTextCharFormat format;
            format.setForeground(QColor(0x21, 0x3A, 0x70));
            // Mentions are made bold, while links and numbers are underlined.
            if (span.kind == MentionText::Span::Kind::mention)
                format.setFontWeight(QFont::DemiBold);
            else
                format.setFontUnderline(true);
            // A span covers [start, end), so its length is end - start.
            formats.append(QTextLayout::FormatRange{span.start, span.end - span.start, format});
        }
        _text->setFormats(formats);
    }
    const auto [height, widest] = wrap(*_text, width, Qt::AlignLeft);
    _textOrigin = QPointF(left, top);
    // _contentWidth only grows, so each part can widen the bubble but never narrow it.
    _contentWidth = std::max(_contentWidth, widest);
    return height;
}

QString MessageRowLayout::_oneLine(const QString &text)
{
    // Each text gets at most ShownText::lineBudget, however much is left; a leftover that went
    // below zero is clamped to zero, so later texts show only an ellipsis.
    const ShownText::Budget left{
            std::min(ShownText::lineBudget.cost, std::max<qsizetype>(0, _oneLineLeft.cost)),
            std::min(ShownText::lineBudget.units, std::max<qsizetype>(0, _oneLineLeft.units))};
    const QString shown = ShownText::cut(text, left);
    // What was shown is charged, not what was asked for, so a short text leaves the rest for the
    // texts after it.
    _oneLineLeft.cost -= ShownText::costOf(shown);
    _oneLineLeft.units -= shown.size();
    return shown;
}

qreal MessageRowLayout::_layOutNote(qreal left, qreal top, qreal width)
{
    // Up to three lines, in order: cut text, left-out attachments, left-out reactions.
    QStringList lines;
    if (_textCut)
        lines.append(cutTextNote());
    if (_message.attachments().size() > shownAttachments)
        lines.append(leftOutAttachmentsNote(_message.attachments().size()));
    if (_message.reactions().size() > shownReactions)
        lines.append(leftOutReactionsNote(_message.reactions().size()));
    if (lines.isEmpty())
        return 0;
    // Lines joined by line separators, since wrap breaks only at those, never at line feeds.
    _note = std::make_shared<QTextLayout>(lines.join(QChar::LineSeparator), smallFont());
    const auto [height, widest] = wrap(*_note, width, Qt::AlignLeft);
    _noteOrigin = QPointF(left, top);
    _contentWidth = std::max(_contentWidth, widest);
    return height;
}

qreal MessageRowLayout::_layOutAttachments(qreal left, qreal top, qreal width)
{
    const QFontMetricsF metrics(sized(_context.font, 14));
    qreal y = top;
    const QList<::Attachment> &all = _message.attachments();
    // Only the first shownAttachments are looked at; `index` keeps the position in the full list
    // even when an unrenderable one is skipped.
    for (int i = 0; i < std::min<qsizetype>(all.size(), shownAttachments); ++i) {
        const ::Attachment &attachment = all.at(i);
        if (!attachmentIsRenderable(attachment))
            continue;
        // The gap stands before each shown attachment, so the caller adds none and a message with
        // none shown adds no height.
        y += partGap;
        Attachment view;
        view.index = i;
        view.image = attachmentIsImage(attachment);
        if (view.image) {
            // Images get a fixed-height box, at most imageWidth wide and never wider than the
            // bubble.
            const qreal boxWidth = std::min<qreal>(imageWidth, width);
            view.rect = QRectF(left, y, boxWidth, thumbnailHeight);
            view.imageUrl = ChatApiService::imageProxyUrl(*attachment.path());
        } else {
            view.pdf = attachmentIsPdf(attachment);
            view.name = _oneLine(fileNameOf(attachment));
            // Icon, 8 px, name, 8 px, icon: a 100 px name gives 18 + 8 + 100 + 8 + 18 = 152 px,
            // capped at the bubble's width.
            const qreal natural =
                    fileIconSize + 8 + metrics.horizontalAdvance(view.name) + 8 + fileIconSize;
            view.rect = QRectF(left, y, std::min(width, std::ceil(natural)), fileRowHeight);
        }
        _contentWidth = std::max(_contentWidth, view.rect.width());
        y = view.rect.bottom();
        _attachments.append(view);
    }
    // The height taken, from the first gap to the last box's bottom; 0 when nothing was shown.
    return y - top;
}

qreal MessageRowLayout::_layOutChips(qreal left, qreal top, qreal width)
{
    const QFontMetricsF metrics(chipFont());
    qreal x = left;
    qreal y = top;
    qreal widest = 0;
    const QList<MessageReaction> &reactions = _message.reactions();
    // Only the first shownReactions become chips; the note reports the rest.
    for (int i = 0; i < std::min<qsizetype>(reactions.size(), shownReactions); ++i) {
        Chip chip;
        chip.index = i;
        // The emoji draws from the row's one-line budget; the count is always shown whole after a
        // space.
        chip.label = _oneLine(reactions.at(i).emoji()) + QLatin1Char(' ')
                + QString::number(reactions.at(i).count());
        const qreal chipWidth = std::min(
                width, std::ceil(metrics.horizontalAdvance(chip.label)) + 2 * chipPaddingX);
        // A chip goes to a new row only when it would overflow and is not first in its row, so a
        // chip as wide as the bubble still gets a row alone. Example: 60 px chips in 224 px fit at
        // x 0, 64 and 128; the fourth at 192 would end at 252 and wraps.
        if (x > left && x + chipWidth > left + width) {
            x = left;
            y += chipHeight + chipGap;
        }
        chip.rect = QRectF(x, y, chipWidth, chipHeight);
        widest = std::max(widest, chip.rect.right() - left);
        x += chipWidth + chipGap;
        _chips.append(chip);
    }
    _contentWidth = std::max(_contentWidth, widest);
    // The height down to the bottom of the last chip row; 0 without reactions.
    return reactions.isEmpty() ? 0 : y + chipHeight - top;
}

void MessageRowLayout::_layOutBubble()
{
    const qreal rowWidth = _width - 2 * rowMarginX;
    // Never below 40 px, even in a very narrow row.
    const qreal innerMax = std::max<qreal>(40, std::floor(rowWidth * bubbleShare) - 2 * paddingX);
    // Everything is placed from a bubble at the left edge first, then moved where it belongs.
    qreal y = paddingY;
    const qreal x = paddingX;
    // The sender is cut first, so it takes from the full budget.
    _sender = _oneLine(_message.sender());

    if (const std::optional<ReplyTo> &reply = _message.replyTo()) {
        const QFontMetricsF sender(quoteSenderFont());
        const QFontMetricsF preview(smallFont());
        qreal lines = preview.height();
        qreal widest = 0;
        // A deleted quote shows a fixed line with no sender, in the small font.
        if (reply->deleted()) {
            _quotePreview = QStringLiteral("メッセージは削除されました");
            widest = preview.horizontalAdvance(_quotePreview);
        } else {
            _quoteSender = _oneLine(reply->sender().value_or(QString()));
            // The sender line adds height only when there is a sender to show.
            if (!_quoteSender.isEmpty()) {
                lines += sender.height();
                widest = sender.horizontalAdvance(_quoteSender);
            }
            _quotePreview = _oneLine(reply->contentPreview().value_or(QString()));
            // An empty preview gets a placeholder, so the quote box always has a line.
            if (_quotePreview.isEmpty())
                _quotePreview = QStringLiteral("（本文なし）");
            widest = std::max(widest, preview.horizontalAdvance(_quotePreview));
        }
        // The quote box hugs its widest line plus padding but never exceeds the bubble's inner
        // width.
        const qreal quoteWidth = std::min(innerMax, std::ceil(widest) + 2 * quotePaddingX);
        _quote = QRectF(x, y, quoteWidth, std::ceil(lines) + 2 * quotePaddingY);
        _contentWidth = std::max(_contentWidth, quoteWidth);
        y = _quote.bottom() + partGap;
    }

    const QFontMetricsF nameMetrics(nameFont());
    qreal nameWidth = nameMetrics.horizontalAdvance(_sender);
    qreal badgeWidth = 0;
    if (_message.isWebhook()) {
        const QFontMetricsF small(smallFont());
        badgeWidth = std::ceil(small.horizontalAdvance(QStringLiteral("BOT"))) + 2 * badgePaddingX;
    }
    // The name gives up room for the badge and a 4 px gap, so name and badge together fit the
    // inner width.
    const qreal nameRoom = innerMax - (badgeWidth > 0 ? badgeWidth + 4 : 0);
    _name = QRectF(x, y, std::min(nameRoom, std::ceil(nameWidth)), nameMetrics.height());
    if (badgeWidth > 0)
        _botBadge = QRectF(_name.right() + 4, y + 1, badgeWidth, nameMetrics.height() - 2);
    _contentWidth = std::max(_contentWidth, _name.width() + (badgeWidth > 0 ? badgeWidth + 4 : 0));
    y = _name.bottom();

    // An empty text adds neither gap nor layout, so _text stays null and spanAt answers none.
    if (!_message.content().isEmpty()) {
        y += partGap;
        y += _layOutText(x, y, innerMax);
    }
    if (_message.hasAttachments())
        y += _layOutAttachments(x, y, innerMax);
    if (!_message.reactions().isEmpty()) {
        // Chips stand 2 px further from the part above than other parts do.
        y += partGap + 2;
        y += _layOutChips(x, y, innerMax);
    }
    // The note is laid out one gap below, but y advances only when there is a note.
    if (const qreal note = _layOutNote(x, y + partGap, innerMax); note > 0)
        y += partGap + note;
    if (_message.parkPickupSlot()) {
        // A parked call announced by a webhook or a person is picked up from a chip under it.
        QFont chipText = nameFont();
        chipText.setWeight(QFont::Bold);
        const QFontMetricsF metrics(chipText);
        const qreal chipWidth =
                std::ceil(metrics.horizontalAdvance(QStringLiteral("タップして取得")))
                + 2 * chipPaddingX;
        y += partGap + 2;
        _pickupLine = QRectF(x, y, std::min(innerMax, chipWidth), chipHeight);
        _contentWidth = std::max(_contentWidth, _pickupLine.width());
        y = _pickupLine.bottom();
    }
    if (_timeText || _own) {
        const QFontMetricsF small(smallFont());
        y += partGap;
        qreal timeWidth = _timeText ? small.horizontalAdvance(*_timeText) : 0;
        // An own message adds 4 px, then 12 px and the status label while unsent, or a fixed 14 px
        // once sent.
        if (_own)
            timeWidth += 4
                    + (_message.sendStatus() != MessageSendStatus::sent ? 12
                                       + small.horizontalAdvance(
                                               sendStatusLabel(_message.sendStatus()))
                                                                        : 14);
        _timeLine = QRectF(x, y, std::ceil(timeWidth), small.height());
        _contentWidth = std::max(_contentWidth, _timeLine.width());
        y = _timeLine.bottom();
    }
    if (_own && _message.sendStatus() == MessageSendStatus::failed) {
        // The text of a send the hub does not have is offered back: two chips under the time.
        QFont chipText = nameFont();
        chipText.setWeight(QFont::Bold);
        const QFontMetricsF metrics(chipText);
        const qreal resendWidth =
                std::ceil(metrics.horizontalAdvance(resendLabel())) + 2 * chipPaddingX;
        const qreal takeBackWidth =
                std::ceil(metrics.horizontalAdvance(takeBackLabel())) + 2 * chipPaddingX;
        y += partGap + 2;
        _resendAction = QRectF(x, y, resendWidth, chipHeight);
        // The take-back chip stands 6 px after the resend chip.
        _takeBackAction = QRectF(_resendAction.right() + 6, y, takeBackWidth, chipHeight);
        _contentWidth = std::max(_contentWidth, _takeBackAction.right() - x);
        y = _takeBackAction.bottom();
    }
    // The bubble never grows past innerMax, even when a part measured wider.
    const qreal contentWidth = std::min(innerMax, std::ceil(_contentWidth));
    _bubble = QRectF(0, 0, contentWidth + 2 * paddingX, y + paddingY);
    // The time line stands at the bubble's right edge for own messages.
    if (_own && !_timeLine.isNull())
        _timeLine.moveRight(x + contentWidth);
    if (!_takeBackAction.isNull()) {
        // Moves both actions together, so the take-back chip ends at the content's right edge.
        const qreal shiftRight = x + contentWidth - _takeBackAction.right();
        _resendAction.translate(shiftRight, 0);
        _takeBackAction.translate(shiftRight, 0);
    }

    // Others: avatar, bubble, reaction button from the left; own: the same from the right.
    const qreal avatarLeft = _own ? _width - rowMarginX - avatarSize : rowMarginX;
    const qreal bubbleLeft =
            _own ? avatarLeft - avatarGap - _bubble.width() : avatarLeft + avatarSize + avatarGap;
    const QPointF shift(bubbleLeft, rowMarginY);
    // Null rectangles are skipped, so parts the message lacks stay empty and their accessors keep
    // reporting absence.
    auto move = [&shift](QRectF &rect) {
        if (!rect.isNull())
            rect.translate(shift);
    };
    move(_bubble);
    move(_quote);
    move(_name);
    move(_botBadge);
    move(_pickupLine);
    move(_timeLine);
    move(_resendAction);
    move(_takeBackAction);
    for (Attachment &attachment : _attachments)
        move(attachment.rect);
    for (Chip &chip : _chips)
        move(chip.rect);
    // The origins move even when there is no text or note; the moved value is unused then.
    _textOrigin += shift;
    _noteOrigin += shift;
    _avatar = QRectF(avatarLeft, rowMarginY, avatarSize, avatarSize);
    // Only a message with an id gets a react button, bottom-aligned with the bubble on its outer
    // side.
    if (_message.id()) {
        const qreal buttonLeft =
                _own ? _bubble.left() - avatarGap - reactButtonSize : _bubble.right() + avatarGap;
        _reactButton = QRectF(buttonLeft, _bubble.bottom() - reactButtonSize, reactButtonSize,
                              reactButtonSize);
    }
    // The row is as tall as the taller of bubble and avatar, plus the bottom margin.
    _height = int(std::ceil(std::max(_bubble.bottom(), _avatar.bottom()))) + rowMarginY;
}

const MentionText::Span *MessageRowLayout::spanAt(const QPointF &point) const
{
    // System pills, stickers and messages without text have nothing tappable.
    if (!_text || _sticker || isSystem())
        return nullptr;
    // Converts the point into the layout's coordinates, in which the lines were positioned by
    // wrap.
    const QPointF local = point - _textOrigin;
    for (int i = 0; i < _text->lineCount(); ++i) {
        const QTextLine line = _text->lineAt(i);
        if (local.y() < line.y() || local.y() >= line.y() + line.height())
            continue;
        // A point beside the glyphs of its line, such as after a short line's end, hits nothing.
        if (local.x() < line.x() || local.x() > line.x() + line.naturalTextWidth())
            return nullptr;
        // CursorOnCharacter gives the character under the point, not the nearest gap between
        // characters.
        const int position = line.xToCursor(local.x(), QTextLine::CursorOnCharacter);
        for (const MentionText::Span &span : _spans) {
            // Only number and link spans are answered; a mention under the point gives none. The
            // pointer stays valid while this layout's _spans are unchanged.
            if (position >= span.start && position < span.end
                && (span.kind == MentionText::Span::Kind::phone
                    || span.kind == MentionText::Span::Kind::link))
                return &span;
        }
        return nullptr;
    }
    return nullptr;
}

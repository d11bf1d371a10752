#include "chat/screens/message_row_delegate.h"

#include "auth/auth_service.h"
#include "chat/message_time.h"
#include "chat/screens/message_list_model.h"
#include "theme/app_theme.h"

#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr int rowMarginX = 12;
constexpr int rowMarginY = 4;
constexpr int bubblePaddingX = 12;
constexpr int bubblePaddingY = 8;
constexpr int lineGap = 3;
constexpr qreal bubbleShare = 0.66;
constexpr qreal bubbleRadius = 14;
constexpr int systemPaddingX = 14;
constexpr int systemPaddingY = 6;

const QColor nameGrey(0x75, 0x75, 0x75);
const QColor textColor(0x11, 0x11, 0x11);
const QColor bubbleBorder(0xE2, 0xE2, 0xE2);

// The fonts of a row, from the view's font.
struct RowFonts
{
    explicit RowFonts(const QFont &base) : name(base), text(base), time(base), system(base)
    {
        name.setPixelSize(12);
        name.setWeight(QFont::DemiBold);
        text.setPixelSize(15);
        time.setPixelSize(11);
        system.setPixelSize(13);
        system.setWeight(QFont::DemiBold);
    }

    QFont name;
    QFont text;
    QFont time;
    QFont system;
};

// Text broken into lines at `width`, at word boundaries where it has them (Japanese has none
// between its words) and anywhere else a line would overflow.
struct WrappedText
{
    WrappedText(const QString &text, const QFont &font, qreal width, Qt::Alignment alignment)
        : layout(text, font)
    {
        QTextOption option(alignment);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.setCacheEnabled(true);
        layout.beginLayout();
        qreal y = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            line.setPosition(QPointF(0, y));
            y += line.height();
            naturalWidth = std::max(naturalWidth, line.naturalTextWidth());
        }
        layout.endLayout();
        height = y;
    }

    QTextLayout layout;
    qreal height = 0;
    qreal naturalWidth = 0;
};

bool isOwn(const Message &message)
{
    const std::optional<qint64> me = AuthService::userId();
    return me && message.userId() == *me;
}

// "送信中" while an own message is being sent, otherwise its time; empty when it has none.
QString timeLine(const Message &message)
{
    if (message.sendStatus() == MessageSendStatus::sending)
        return QStringLiteral("送信中");
    return formatMessageTime(message.createdAt()).value_or(QString());
}

qreal bubbleTextWidth(int rowWidth)
{
    return std::max<qreal>(
            40, std::floor((rowWidth - 2 * rowMarginX) * bubbleShare) - 2 * bubblePaddingX);
}

} // namespace

MessageRowDelegate::MessageRowDelegate(QObject *parent) : QStyledItemDelegate(parent) { }

QString MessageRowDelegate::shownText(const Message &message)
{
    if (message.content().isEmpty() && message.hasAttachments())
        return QStringLiteral("📎 添付ファイル");
    return message.content();
}

MessageRowDelegate::Measure MessageRowDelegate::_measure(const QStyleOptionViewItem &option,
                                                         const QModelIndex &index) const
{
    const auto *model = qobject_cast<const MessageListModel *>(index.model());
    if (!model || index.row() >= model->count())
        return Measure();
    const quint64 key = model->keyAt(index.row());
    const int width = option.rect.width();
    // Rows replaced or gone leave their measures behind; past twice the list they go at once.
    if (_measures.size() > 2 * model->count() + 64)
        _measures.clear();
    const auto found = _measures.constFind(key);
    if (found != _measures.constEnd() && found->width == width)
        return *found;

    const Message &message = model->messageAt(index.row());
    const RowFonts fonts(option.font);
    Measure measure;
    measure.width = width;
    if (message.isSystem()) {
        const qreal textWidth = std::max(40, width - 2 * rowMarginX - 2 * systemPaddingX);
        const WrappedText text(message.content(), fonts.system, textWidth, Qt::AlignHCenter);
        measure.bubbleWidth = text.naturalWidth + 2 * systemPaddingX;
        measure.height = int(std::ceil(text.height)) + 2 * systemPaddingY + 2 * rowMarginY;
    } else {
        const qreal textWidth = bubbleTextWidth(width);
        const QFontMetricsF nameMetrics(fonts.name);
        const QFontMetricsF timeMetrics(fonts.time);
        qreal inner = std::min(textWidth, nameMetrics.horizontalAdvance(message.sender()));
        qreal height = nameMetrics.height();
        const QString text = shownText(message);
        if (!text.isEmpty()) {
            const WrappedText wrapped(text, fonts.text, textWidth, Qt::AlignLeft);
            inner = std::max(inner, wrapped.naturalWidth);
            height += lineGap + wrapped.height;
        }
        const QString time = timeLine(message);
        if (!time.isEmpty()) {
            inner = std::max(inner, timeMetrics.horizontalAdvance(time));
            height += lineGap + timeMetrics.height();
        }
        measure.bubbleWidth = std::ceil(inner) + 2 * bubblePaddingX;
        measure.height = int(std::ceil(height)) + 2 * bubblePaddingY + 2 * rowMarginY;
    }
    _measures.insert(key, measure);
    return measure;
}

QSize MessageRowDelegate::sizeHint(const QStyleOptionViewItem &option,
                                   const QModelIndex &index) const
{
    return QSize(option.rect.width(), _measure(option, index).height);
}

void MessageRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                               const QModelIndex &index) const
{
    const auto *model = qobject_cast<const MessageListModel *>(index.model());
    if (!model || index.row() >= model->count())
        return;
    const Message &message = model->messageAt(index.row());
    const Measure measure = _measure(option, index);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (message.isSystem())
        _paintSystem(*painter, option, message, measure);
    else
        _paintBubble(*painter, option, message, measure);
    painter->restore();
}

void MessageRowDelegate::_paintSystem(QPainter &painter, const QStyleOptionViewItem &option,
                                      const Message &message, const Measure &measure) const
{
    const RowFonts fonts(option.font);
    const QRectF row =
            QRectF(option.rect).adjusted(rowMarginX, rowMarginY, -rowMarginX, -rowMarginY);
    const QRectF pill(row.center().x() - measure.bubbleWidth / 2, row.top(), measure.bubbleWidth,
                      row.height());
    QColor tint = appTheme().navy;
    tint.setAlphaF(0.08);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tint);
    painter.drawRoundedRect(pill, std::min<qreal>(pill.height() / 2, 16),
                            std::min<qreal>(pill.height() / 2, 16));
    const qreal textWidth = pill.width() - 2 * systemPaddingX;
    const WrappedText text(message.content(), fonts.system, textWidth, Qt::AlignHCenter);
    painter.setPen(nameGrey);
    text.layout.draw(&painter, QPointF(pill.left() + systemPaddingX, pill.top() + systemPaddingY));
}

void MessageRowDelegate::_paintBubble(QPainter &painter, const QStyleOptionViewItem &option,
                                      const Message &message, const Measure &measure) const
{
    const RowFonts fonts(option.font);
    const bool own = isOwn(message);
    const QRectF row =
            QRectF(option.rect).adjusted(rowMarginX, rowMarginY, -rowMarginX, -rowMarginY);
    const qreal left = own ? row.right() - measure.bubbleWidth : row.left();
    const QRectF bubble(left, row.top(), measure.bubbleWidth, row.height());
    const CustomColors &colors = appTheme().customColors;
    painter.setPen(QPen(bubbleBorder, 1));
    painter.setBrush(own ? colors.myBubble : colors.otherBubble);
    painter.drawRoundedRect(bubble.adjusted(0.5, 0.5, -0.5, -0.5), bubbleRadius, bubbleRadius);

    const QRectF inner =
            bubble.adjusted(bubblePaddingX, bubblePaddingY, -bubblePaddingX, -bubblePaddingY);
    const QFontMetricsF nameMetrics(fonts.name);
    painter.setFont(fonts.name);
    painter.setPen(nameGrey);
    painter.drawText(QRectF(inner.left(), inner.top(), inner.width(), nameMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     nameMetrics.elidedText(message.sender(), Qt::ElideRight, inner.width()));
    qreal y = inner.top() + nameMetrics.height();

    const QString text = shownText(message);
    if (!text.isEmpty()) {
        y += lineGap;
        const WrappedText wrapped(text, fonts.text, bubbleTextWidth(measure.width), Qt::AlignLeft);
        painter.setPen(message.content().isEmpty() ? nameGrey : textColor);
        wrapped.layout.draw(&painter, QPointF(inner.left(), y));
        y += wrapped.height;
    }

    const QString time = timeLine(message);
    if (!time.isEmpty()) {
        y += lineGap;
        const QFontMetricsF timeMetrics(fonts.time);
        painter.setFont(fonts.time);
        painter.setPen(nameGrey);
        painter.drawText(QRectF(inner.left(), y, inner.width(), timeMetrics.height()),
                         (own ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter, time);
    }
}

/*
 * Sizes and paints the floating pill. setNewMessageCount stores the count, updates the accessible
 * name, resizes to sizeHint and repaints. sizeHint and paintEvent both read _count and measure the
 * number in _countFont, so the drawn number fits the width that was reserved for it. Without new
 * messages the pill is a pillHeight square that paints as a circle.
 */
#include "chat/screens/jump_to_bottom_button.h"

#include "theme/app_theme.h"
#include "theme/palette.h"
#include "widgets/line_icon.h"

#include <QPainter>

namespace {

constexpr int pillHeight = 40;
constexpr int arrowSize = 20;
constexpr int paddingX = 12;

} // namespace

JumpToBottomButton::JumpToBottomButton(QWidget *parent) : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("jumpToBottomButton"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    // Starts from a count of 0, which sets the names and the 40×40 size.
    setNewMessageCount(0);
}

void JumpToBottomButton::setNewMessageCount(int count)
{
    _count = count;
    setAccessibleName(count > 0 ? QStringLiteral("新着 %1 件。最新のメッセージへ移動").arg(count)
                                : QStringLiteral("最新のメッセージへ移動"));
    setToolTip(QStringLiteral("最新のメッセージへ移動"));
    // The button lives over the list rather than in a layout, so it resizes itself whenever the
    // count changes the width.
    resize(sizeHint());
    update();
}

QFont JumpToBottomButton::_countFont() const
{
    QFont countFont = font();
    countFont.setPixelSize(14);
    countFont.setBold(true);
    return countFont;
}

QSize JumpToBottomButton::sizeHint() const
{
    if (_count <= 0)
        return QSize(pillHeight, pillHeight);
    const int text = QFontMetrics(_countFont()).horizontalAdvance(QString::number(_count));
    // Padding, the number, a 4 px gap, the arrow and a slightly smaller right padding. For
    // example, a number 9 px wide gives 12 + 9 + 4 + 20 + 12 − 2 = 55 px.
    return QSize(paddingX + text + 4 + arrowSize + paddingX - 2, pillHeight);
}

void JumpToBottomButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The pill is inset by one pixel so that the 1 px outline is not clipped.
    const QRectF pill = QRectF(rect()).adjusted(1, 1, -1, -1);
    const bool news = _count > 0;
    painter.setPen(news ? Qt::NoPen : QPen(QColor(0, 0, 0, 40), 1));
    painter.setBrush(news ? appTheme().customColors.accent : QColor(Qt::white));
    painter.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
    const QColor ink = news ? QColor(Qt::white) : Palette::darkGrey;
    qreal x = (width() - arrowSize) / 2.0;
    if (news) {
        const QString text = QString::number(_count);
        painter.setFont(_countFont());
        painter.setPen(ink);
        const qreal textWidth = QFontMetricsF(_countFont()).horizontalAdvance(text);
        painter.drawText(QRectF(paddingX, 0, textWidth, height()), Qt::AlignCenter, text);
        // The arrow follows the number after the same 4 px gap that sizeHint reserves; without
        // news it stays centred.
        x = paddingX + textWidth + 4;
    }
    painter.drawPixmap(QPointF(x, (height() - arrowSize) / 2.0),
                       lineIconPixmap(LineIcon::arrowDown, ink, arrowSize));
}

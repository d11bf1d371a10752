/*
 * Draws one tab segment as a button whose icon, label and badge are child labels, while paintEvent
 * draws only the selected background and the focus ring. A selection value from 0 to 1 drives
 * both: _applyLook blends the icon and label colour from grey to navy, and paintEvent fades in the
 * white background and shadow by the same amount. setSelected animates that value over changeMs
 * when the segment is visible, and jumps to the end value otherwise.
 */
#include "app/app_shell_tab_segment.h"

#include "app/app_shell_tab_bar.h"
#include "theme/app_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace {
constexpr int changeMs = 180;
constexpr int badgeHeight = 16;

// Linear mix per RGBA channel: t = 0 gives from, t = 1 gives to, t = 0.5 the midpoint.
QColor blend(const QColor &from, const QColor &to, qreal t)
{
    return QColor::fromRgbF(from.redF() + (to.redF() - from.redF()) * t,
                            from.greenF() + (to.greenF() - from.greenF()) * t,
                            from.blueF() + (to.blueF() - from.blueF()) * t,
                            from.alphaF() + (to.alphaF() - from.alphaF()) * t);
}
} // namespace

AppShellTabSegment::AppShellTabSegment(LineIcon icon, const QString &label, QWidget *parent)
    : QAbstractButton(parent),
      _icon(icon),
      _iconLabel(new QLabel(this)),
      _text(new QLabel(label, this)),
      _badge(new QLabel(this))
{
    setText(label);
    setAccessibleName(label);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    // Only the Tab key gives focus, so a mouse click never draws the focus ring.
    setFocusPolicy(Qt::TabFocus);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 5, 12, 5);
    row->setSpacing(5);
    _iconLabel->setObjectName(QStringLiteral("TabSegmentIcon"));
    _text->setObjectName(QStringLiteral("TabSegmentLabel"));
    _iconLabel->setFixedSize(iconSize, iconSize);
    row->addWidget(_iconLabel);
    _text->setFont(appTheme().font(labelSize, QFont::Medium));
    // A button's children take its foreground role (white button text) unless told otherwise.
    _text->setForegroundRole(QPalette::WindowText);
    row->addWidget(_text);

    _badge->setObjectName(QStringLiteral("ChatUnreadBadge"));
    _badge->setAlignment(Qt::AlignCenter);
    _badge->setFixedHeight(badgeHeight);
    _badge->setMinimumWidth(14);
    _badge->setFont(appTheme().font(9, QFont::Bold));
    // A radius of half the fixed height (8 of 16) makes both ends round.
    _badge->setStyleSheet(QStringLiteral("QLabel { background: %1; color: white;"
                                         " border-radius: %2px; padding: 0 4px; }")
                                  .arg(appTheme().red.name())
                                  .arg(badgeHeight / 2));
    _badge->hide();
    row->addSpacing(1);
    row->addWidget(_badge);
    // The children let mouse events through, so a click anywhere on the segment reaches the
    // button.
    for (QLabel *part : {_iconLabel, _text, _badge})
        part->setAttribute(Qt::WA_TransparentForMouseEvents);

    _change.setDuration(changeMs);
    _change.setEasingCurve(QEasingCurve::OutCubic);
    connect(&_change, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { _applyLook(value.toReal()); });
    // Starts in the unselected look, matching _selected being false.
    _applyLook(0.0);
}

QSize AppShellTabSegment::sizeHint() const
{
    return layout()->sizeHint();
}

void AppShellTabSegment::setSelected(bool selected)
{
    // Called even when unchanged, because a click has already toggled the check state and this
    // puts it back in line.
    setChecked(selected);
    if (selected == _selected)
        return;
    _selected = selected;
    _change.stop();
    const qreal target = selected ? 1.0 : 0.0;
    if (!isVisible()) {
        _applyLook(target);
        return;
    }
    // Starting from the current _selection lets a reversal mid-slide continue from there, e.g.
    // from 0.4 back to 0.
    _change.setStartValue(_selection);
    _change.setEndValue(target);
    _change.start();
}

void AppShellTabSegment::setBadge(int count)
{
    const QString text = AppShellTabBar::badgeText(count);
    _badge->setText(text);
    _badge->setVisible(!text.isEmpty());
}

void AppShellTabSegment::_applyLook(qreal selection)
{
    _selection = selection;
    const QColor colour = blend(appTheme().body, appTheme().navy, selection);
    _iconLabel->setPixmap(lineIconPixmap(_icon, colour, iconSize));
    QPalette palette = _text->palette();
    palette.setColor(QPalette::WindowText, colour);
    _text->setPalette(palette);
    update();
}

void AppShellTabSegment::paintEvent(QPaintEvent *)
{
    // Unselected and unfocused there is nothing to draw, so the empty background shows through.
    if (_selection <= 0.0 && !hasFocus())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half-pixel insets keep the antialiased edge sharp; the extra pixel at the bottom leaves room
    // for the shadow drawn one pixel lower.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -1.5);
    // On a 30-pixel-high box the radius becomes 15, so the ends stay semicircular.
    const qreal radius = std::min<qreal>(cornerRadius, box.height() / 2);
    if (_selection > 0.0) {
        painter.setPen(Qt::NoPen);
        // Shadow alpha grows with the selection, e.g. 9 at 0.5 and 18 when fully selected.
        painter.setBrush(QColor(0, 0, 0, int(18 * _selection)));
        painter.drawRoundedRect(box.translated(0, 1), radius, radius);
        painter.setBrush(blend(QColor(255, 255, 255, 0), Qt::white, _selection));
        painter.drawRoundedRect(box, radius, radius);
    }
    // Reached with Tab: a ring shows where the keyboard is.
    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(appTheme().navy, 2));
        // Inset by 1 with the radius reduced by 1, so the ring follows the background's curve
        // inside it.
        painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), radius - 1, radius - 1);
    }
}

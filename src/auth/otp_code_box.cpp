/*
 * Paints one code box: a shadow, a white rounded body whose border shows the box's state, and its
 * character centred in bold. The border does not jump when the state changes. display() records
 * the old and new looks in _from and _to, and _animation drives _progress from 0 to 1. Every frame
 * paints _blend(_from, _to, _progress), so a change made while another is still running starts
 * from the blended look on screen.
 */
#include "auth/otp_code_box.h"

#include "theme/app_theme.h"

#include <QMouseEvent>
#include <QPainter>

OtpCodeBox::OtpCodeBox(QWidget *parent)
    : QWidget(parent), _from(_borderFor(State::empty)), _to(_from)
{
    setObjectName(QStringLiteral("OtpCodeBox"));
    setFixedSize(boxSize + QSize(0, shadowRoom));
    setCursor(Qt::IBeamCursor);
    _animation.setDuration(120);
    _animation.setStartValue(0.0);
    _animation.setEndValue(1.0);
    // Each animation step stores its 0..1 value and repaints; the blend itself is computed at
    // paint time.
    connect(&_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        _progress = value.toDouble();
        update();
    });
}

// Insertion point: navy at 2 px. Filled: navy at 35 % opacity and 1.2 px. Empty, and any other
// value: light grey at 1.2 px.
OtpCodeBox::Border OtpCodeBox::_borderFor(State state)
{
    const QColor navy = appTheme().navy;
    switch (state) {
    case State::insertionPoint:
        return {navy, 2.0};
    case State::filled: {
        QColor faded = navy;
        faded.setAlphaF(0.35);
        return {faded, 1.2};
    }
    case State::empty:
        break;
    }
    return {QColor(0xD6, 0xD6, 0xD6), 1.2};
}

OtpCodeBox::Border OtpCodeBox::_blend(const Border &from, const Border &to, qreal t)
{
    // Linear mix of each colour channel and of the width; for example, t = 0.5 from width 1.2 to
    // 2.0 gives 1.6.
    const auto mix = [t](qreal a, qreal b) { return a + (b - a) * t; };
    return {QColor::fromRgbF(mix(from.color.redF(), to.color.redF()),
                             mix(from.color.greenF(), to.color.greenF()),
                             mix(from.color.blueF(), to.color.blueF()),
                             mix(from.color.alphaF(), to.color.alphaF())),
            mix(from.width, to.width)};
}

void OtpCodeBox::display(const QString &character, State state)
{
    if (character != _character) {
        _character = character;
        update();
    }
    // Repeating the same state keeps any running animation instead of restarting it.
    if (state == _state)
        return;
    // A change during a running one starts from where that one has got to.
    _from = _current();
    _to = _borderFor(state);
    _state = state;
    _progress = 0.0;
    // Stopping first makes start() run again from 0 over the full 120 ms.
    _animation.stop();
    _animation.start();
}

void OtpCodeBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Border border = _current();
    const QRectF box = boxRect();
    // A light shadow under the box.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 14));
    // The shadow is the box moved down by shadowRoom into the extra height the constructor
    // reserved; the white body drawn next covers all of it except the lower edge.
    painter.drawRoundedRect(box.translated(0, shadowRoom), 14, 14);
    painter.setBrush(Qt::white);
    painter.setPen(QPen(border.color, border.width));
    // Half the pen lies outside the path, so the rect is shrunk by half the width; a 2 px border
    // insets it by 1 px on each side, keeping the stroke inside the widget.
    const qreal inset = border.width / 2;
    painter.drawRoundedRect(box.adjusted(inset, inset, -inset, -inset), 14, 14);
    if (!_character.isEmpty()) {
        QFont font = painter.font();
        font.setPixelSize(24);
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(appTheme().bodyLarge);
        painter.drawText(box, Qt::AlignCenter, _character);
    }
}

void OtpCodeBox::mousePressEvent(QMouseEvent *event)
{
    // Accepted here so the press is not passed on to the parent widget.
    event->accept();
    Q_EMIT clicked();
}

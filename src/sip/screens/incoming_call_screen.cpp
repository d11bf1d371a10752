/*
 * Builds the ringing-call screen from a From value and two callbacks. A vertical layout stacks a
 * heading, a painted avatar, the caller's name and, for values containing '@', the raw value on
 * one elided line, above a centred row of two CallActionButtons. Each button paints its own
 * circle, icon, focus ring and label, so its size hint has to cover both the circle and the text.
 * Clicks reach the callbacks through lambdas that hold copies of them. The screen paints its own
 * gradient and accepts every key press, so the pages beneath never see keys while it is shown.
 */
#include "sip/screens/incoming_call_screen.h"

#include "sip/sip_from_value.h"
#include "theme/app_theme.h"
#include "theme/palette.h"
#include "widgets/elided_label.h"
#include "widgets/line_icon.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// Shared by sizeHint and paintEvent, so the drawn circle and the space reserved for it always
// match.
constexpr int circleDiameter = 68;

// A round button with its label beneath; the circle and the label together are the target.
class CallActionButton : public QAbstractButton
{
public:
    // The label font is set here, before any measuring, so fontMetrics() in sizeHint and
    // paintEvent measures the same 11 pt font that is drawn.
    CallActionButton(const QString &label, LineIcon icon, const QColor &colour, QWidget *parent)
        : QAbstractButton(parent), _icon(icon), _colour(colour)
    {
        setText(label);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        QFont labelFont = font();
        labelFont.setPointSize(11);
        setFont(labelFont);
    }

    // The width is the wider of the circle and the label, each plus 16. The height stacks circle,
    // gap and label: 68 + 12 + text height + 4. With a 16 px text height that gives 100, which is
    // exactly where the label rect drawn in paintEvent ends (2 + 68 + 10 + 16 + 4).
    QSize sizeHint() const override
    {
        return QSize(std::max(circleDiameter + 16, fontMetrics().horizontalAdvance(text()) + 16),
                     circleDiameter + 12 + fontMetrics().height() + 4);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The circle is centred horizontally and starts 2 px from the top. At the minimum width of
        // 84, its left edge is at 8.
        const QRectF circle((width() - circleDiameter) / 2.0, 2, circleDiameter, circleDiameter);
        QColor fill = _colour;
        // While pressed, darker(120) dims the fill to about 1/1.2 of its brightness.
        if (isDown())
            fill = fill.darker(120);
        // The focus ring is the circle's own outline, 3 px of translucent white. Without focus
        // there is no outline at all, so the circle keeps the same size either way.
        painter.setPen(hasFocus() ? QPen(QColor(255, 255, 255, 200), 3) : Qt::NoPen);
        painter.setBrush(fill);
        painter.drawEllipse(circle);
        const int iconSize = 32;
        // The 32 px icon is centred on the circle's centre, not on the widget, so the label below
        // does not shift it.
        painter.drawPixmap(
                QPointF(circle.center().x() - iconSize / 2.0, circle.center().y() - iconSize / 2.0),
                lineIconPixmap(_icon, Qt::white, iconSize));
        painter.setPen(Qt::white);
        // The label box starts 10 px below the circle and spans the full width; AlignHCenter
        // centres text that is narrower than the button.
        painter.drawText(QRectF(0, circle.bottom() + 10, width(), fontMetrics().height() + 4),
                         Qt::AlignHCenter | Qt::AlignTop, text());
    }

private:
    LineIcon _icon;
    QColor _colour;
};

// Draws at twice the size with a device pixel ratio of 2, so the avatar occupies 112×112 logical
// pixels and stays sharp on dense screens.
QLabel *avatar()
{
    constexpr int diameter = 112;
    QPixmap picture(diameter * 2, diameter * 2);
    picture.setDevicePixelRatio(2);
    picture.fill(Qt::transparent);
    {
        // The painter lives in its own block so that painting has ended before the pixmap is
        // handed to the label.
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(255, 255, 255, 36));
        painter.drawEllipse(QRectF(0, 0, diameter, diameter));
        const int iconSize = 64;
        painter.drawPixmap(QPointF((diameter - iconSize) / 2.0, (diameter - iconSize) / 2.0),
                           lineIconPixmap(LineIcon::person, QColor(255, 255, 255, 220), iconSize));
    }
    auto *label = new QLabel;
    label->setObjectName(QStringLiteral("incomingAvatar"));
    label->setPixmap(picture);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace

// Both buttons are children of this screen, so Qt deletes them with it. The pointers stay valid
// for as long as the screen exists.
IncomingCallScreen::IncomingCallScreen(const QString &from, std::function<void()> onAnswer,
                                       std::function<void()> onDecline, QWidget *parent)
    : QWidget(parent),
      _answer(new CallActionButton(QStringLiteral("応答"), LineIcon::phoneFilled,
                                   Palette::callGreen, this)),
      _decline(new CallActionButton(QStringLiteral("拒否"), LineIcon::phoneHangUp, Palette::red,
                                    this))
{
    setObjectName(QStringLiteral("IncomingCallScreen"));
    // StrongFocus lets the screen hold focus itself, so keys land here rather than on the widgets
    // under the overlay.
    setFocusPolicy(Qt::StrongFocus);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 56, 32, 48);
    layout->setSpacing(0);

    auto *heading = new QLabel(QStringLiteral("着　信"));
    heading->setTextFormat(Qt::PlainText);
    heading->setObjectName(QStringLiteral("incomingHeading"));
    heading->setAlignment(Qt::AlignCenter);
    QFont headingFont = heading->font();
    headingFont.setPointSize(13);
    headingFont.setLetterSpacing(QFont::AbsoluteSpacing, 8);
    heading->setFont(headingFont);
    heading->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 180);"));
    layout->addWidget(heading);
    layout->addSpacing(40);
    layout->addWidget(avatar());
    layout->addSpacing(24);

    // A long name wraps rather than being cut: it is what the user decides on.
    auto *name = new QLabel(callerNameFromSipFrom(from));
    name->setObjectName(QStringLiteral("incomingName"));
    name->setTextFormat(Qt::PlainText);
    name->setWordWrap(true);
    name->setAlignment(Qt::AlignCenter);
    QFont nameFont = name->font();
    nameFont.setPointSize(24);
    nameFont.setBold(true);
    name->setFont(nameFont);
    name->setStyleSheet(QStringLiteral("color: white;"));
    layout->addWidget(name);

    // Only a From value carrying a SIP address gets the second line; a bare name or number shows
    // just the name.
    if (from.contains(QLatin1Char('@'))) {
        layout->addSpacing(8);
        // Unlike the name, the raw value is cut to one line, so a long address cannot push the
        // buttons down.
        auto *raw = new ElidedLabel(callerTextForDisplay(from));
        raw->setObjectName(QStringLiteral("incomingFrom"));
        raw->setAlignment(Qt::AlignCenter);
        raw->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 160); font-size: 10pt;"));
        layout->addWidget(raw);
    }
    layout->addStretch(1);

    // Equal stretches on both sides keep the pair centred at any width, with 72 px between the
    // buttons.
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(_decline);
    buttons->addSpacing(72);
    buttons->addWidget(_answer);
    buttons->addStretch(1);
    layout->addLayout(buttons);

    // Keyboard order follows the screen: decline on the left, then answer.
    setTabOrder(_decline, _answer);

    // Each lambda captures its own copy of the std::function, so it outlives the constructor's
    // parameter. An empty callback makes the click do nothing.
    connect(_answer, &QAbstractButton::clicked, this, [onAnswer] {
        if (onAnswer)
            onAnswer();
    });
    connect(_decline, &QAbstractButton::clicked, this, [onDecline] {
        if (onDecline)
            onDecline();
    });
}

void IncomingCallScreen::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The gradient runs vertically over the full height, from navy darker(130) at the top to the
    // deeper darker(220) at the bottom.
    QLinearGradient background(0, 0, 0, height());
    background.setColorAt(0, appTheme().navy.darker(130));
    background.setColorAt(1, appTheme().navy.darker(220));
    painter.fillRect(rect(), background);
}

// QWidget handles Tab and Backtab before calling keyPressEvent, so focus still moves between the
// two buttons even though every other key is swallowed here.
void IncomingCallScreen::keyPressEvent(QKeyEvent *event)
{
    // Keys meant for the pages below stop here while the call rings.
    event->accept();
}

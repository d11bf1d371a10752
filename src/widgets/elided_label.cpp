#include "widgets/elided_label.h"

#include <QEvent>
#include <QFontMetrics>

#include <cmath>

ElidedLabel::ElidedLabel(QWidget *parent) : QLabel(parent)
{
    setWordWrap(false);
    // As wide as the text where there is room, down to nothing where there is none.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void ElidedLabel::setFullText(const QString &text)
{
    _fullText = text;
    _elide();
}

QSize ElidedLabel::minimumSizeHint() const
{
    return QSize(0, QLabel::minimumSizeHint().height());
}

QSize ElidedLabel::sizeHint() const
{
    // The text's advance, rounded up (eliding measures to the fraction) with the margins.
    const QFontMetricsF metrics(font());
    const QMargins margins = contentsMargins();
    const int width = int(std::ceil(metrics.horizontalAdvance(_fullText))) + 1 + margins.left()
            + margins.right() + 2 * margin();
    return QSize(width, QLabel::sizeHint().height());
}

void ElidedLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    _elide();
}

void ElidedLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        _elide();
}

void ElidedLabel::_elide()
{
    // Until it is laid out it has no width to cut to.
    const int width = contentsRect().width();
    const QString shown = isVisible() && width > 0
            ? QFontMetrics(font()).elidedText(_fullText, Qt::ElideRight, width)
            : _fullText;
    if (shown != text())
        setText(shown);
    setToolTip(shown == _fullText ? QString() : _fullText);
}

#include "widgets/elided_label.h"

#include "utils/shown_text.h"

#include <QEvent>

ElidedLabel::ElidedLabel(QWidget *parent) : ElidedLabel(QString(), parent) { }

ElidedLabel::ElidedLabel(const QString &text, QWidget *parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    // Its text width when there is room, less (down to nothing) when there is not.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setFullText(text);
}

void ElidedLabel::setFullText(const QString &text)
{
    _full = text;
    // A line never shows more than the head: measuring and eliding the rest of a long text
    // from outside would only cost time.
    _shown = ShownText::cut(text, ShownText::lineBudget);
    setToolTip(_shown);
    _elide();
    updateGeometry();
}

QSize ElidedLabel::minimumSizeHint() const
{
    return QSize(0, QLabel::minimumSizeHint().height());
}

QSize ElidedLabel::sizeHint() const
{
    ensurePolished(); // a style sheet may set the font
    const QMargins margins = contentsMargins();
    return QSize(fontMetrics().horizontalAdvance(_shown) + margins.left() + margins.right(),
                 QLabel::sizeHint().height());
}

void ElidedLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    _elide();
}

void ElidedLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        _elide();
        updateGeometry();
    }
}

void ElidedLabel::_elide()
{
    // elidedText cuts some texts that fit exactly (it measures with fractions): the whole text
    // stands whenever its advance fits.
    const int available = qMax(1, contentsRect().width());
    const QFontMetrics metrics = fontMetrics();
    const QString shown = metrics.horizontalAdvance(_shown) <= available
            ? _shown
            : metrics.elidedText(_shown, Qt::ElideRight, available);
    if (shown != text())
        setText(shown);
}

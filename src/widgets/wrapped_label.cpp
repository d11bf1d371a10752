#include "widgets/wrapped_label.h"

WrappedLabel::WrappedLabel(QWidget *parent) : WrappedLabel(QString(), parent) { }

WrappedLabel::WrappedLabel(const QString &text, QWidget *parent) : QLabel(text, parent)
{
    setWordWrap(true);
    _heights.fill(QSize(-1, 0));
}

int WrappedLabel::heightForWidth(int width) const
{
    if (width < 0) // depends on the maximum size too; layouts never ask it
        return QLabel::heightForWidth(width);
    // Comparing what is laid out costs far less than laying it out: a label holds a few
    // paragraphs at most.
    Look look = _look();
    if (look != _measured) {
        _measured = std::move(look);
        _heights.fill(QSize(-1, 0));
    }
    for (const QSize &known : _heights) {
        if (known.width() == width)
            return known.height();
    }
    const int height = QLabel::heightForWidth(width);
    _heights[_next] = QSize(width, height);
    _next = (_next + 1) % _heights.size();
    return height;
}

WrappedLabel::Look WrappedLabel::_look() const
{
    return Look{text(),
                font(),
                contentsMargins(),
                margin(),
                indent(),
                int(alignment()),
                int(textFormat()),
                wordWrap(),
                frameWidth(),
                int(layoutDirection())};
}

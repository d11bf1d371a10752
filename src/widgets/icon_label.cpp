/*
 * Puts a pixmap in a fixed square QLabel; the LineIcon overload first draws the icon at that same
 * size.
 */
#include "widgets/icon_label.h"

#include <QLabel>

QLabel *iconLabel(const QPixmap &icon, int size, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setPixmap(icon);
    label->setFixedSize(size, size);
    return label;
}

QLabel *iconLabel(LineIcon icon, const QColor &color, int size, QWidget *parent)
{
    return iconLabel(lineIconPixmap(icon, color, size), size, parent);
}

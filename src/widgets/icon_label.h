#pragma once

#include "widgets/line_icon.h"

#include <QColor>
#include <QPixmap>

class QLabel;
class QWidget;

// A label of `size` × `size` logical pixels that shows one icon and nothing else; it paints no
// background of its own, so it sits on any tint.
QLabel *iconLabel(const QPixmap &icon, int size, QWidget *parent = nullptr);
QLabel *iconLabel(LineIcon icon, const QColor &color, int size, QWidget *parent = nullptr);

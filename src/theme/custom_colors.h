#pragma once

#include "theme/palette.h"

#include <QColor>

// The theme's own colours: chat bubbles and the accent.
struct CustomColors
{
    QColor myBubble{0xDD, 0xE3, 0xF0};
    QColor otherBubble{Qt::white};
    QColor accent = Palette::navy;

    // Each colour moves linearly from this set towards `other`; t is clamped to 0..1.
    CustomColors lerp(const CustomColors &other, double t) const;
};

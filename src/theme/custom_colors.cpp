/*
 * Interpolates the theme's bubble and accent colours channel by channel, alpha included, between
 * two colour sets.
 */
#include "theme/custom_colors.h"

#include <algorithm>

namespace {
QColor lerpColor(const QColor &a, const QColor &b, double t)
{
    // Adding 0.5 before truncating rounds to the nearest integer. Going from 0 to 255 at t = 0.5
    // gives 127.5 + 0.5, which becomes 128.
    auto channel = [t](int from, int to) { return int(from + (to - from) * t + 0.5); };
    return QColor(channel(a.red(), b.red()), channel(a.green(), b.green()),
                  channel(a.blue(), b.blue()), channel(a.alpha(), b.alpha()));
}
} // namespace

CustomColors CustomColors::lerp(const CustomColors &other, double t) const
{
    // Clamping keeps every channel between the two colours' values.
    t = std::clamp(t, 0.0, 1.0);
    return {lerpColor(myBubble, other.myBubble, t), lerpColor(otherBubble, other.otherBubble, t),
            lerpColor(accent, other.accent, t)};
}

/*
 * Hands out avatar disc colours: six pastels picked by id, and a red for member initials with a 20
 * % tint of it for their discs.
 */
#include "chat/widgets/avatar_palette.h"

namespace AvatarPalette {

const std::array<QColor, 6> &colors()
{
    static const std::array<QColor, 6> palette = {
            QColor(0xFF, 0xAD, 0xAD), QColor(0xFF, 0xD6, 0xA5), QColor(0xFD, 0xFF, 0xB6),
            QColor(0xCA, 0xFF, 0xBF), QColor(0xA0, 0xC4, 0xFF), QColor(0xBD, 0xB2, 0xFF),
    };
    return palette;
}

QColor colorFor(qint64 id)
{
    const qint64 size = qint64(colors().size());
    const qint64 remainder = id % size;
    // C++ % keeps the dividend's sign: id -7 gives remainder -1, moved to 5, the last colour.
    return colors()[std::size_t(remainder < 0 ? remainder + size : remainder)];
}

QColor memberInitial()
{
    return QColor(0xE8, 0x39, 0x29);
}

QColor memberDisc()
{
    QColor disc = memberInitial();
    disc.setAlphaF(0.2);
    return disc;
}

} // namespace AvatarPalette

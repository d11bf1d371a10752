#pragma once

#include <QColor>

#include <array>

// The six disc colours of initial avatars that are coloured by an id (a room, a sender).
namespace AvatarPalette {

const std::array<QColor, 6> &colors();
// The colour at index id modulo 6, counted so that a negative id never gives a negative index
// (-1 is the last colour).
QColor colorFor(qint64 id);

// The member avatars of the participant bar and the participants screen: a #E83929 initial on
// the same red at 20 % opacity.
QColor memberInitial();
QColor memberDisc();

} // namespace AvatarPalette

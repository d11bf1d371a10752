#pragma once

#include <QVariant>

#include <optional>

// An int out of a QVariant that holds some kind of number, for readers of loosely typed maps.
// These functions only sort and convert; each reader words its own errors and chooses which
// kinds it takes.
namespace VariantNumber {

enum class Kind { other, integral, real };

// Integral: int, short, long and long long, signed or unsigned, and with withBytes also signed
// and unsigned char. Real: double and float. Anything else (texts, bools...): other.
Kind kindOf(const QVariant &value, bool withBytes);

// The value of an integral variant, when it fits an int.
std::optional<int> integralToInt(const QVariant &value);

// A real number truncated toward zero, when it is finite and fits an int.
std::optional<int> truncatedToInt(double real);

} // namespace VariantNumber

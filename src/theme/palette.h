#pragma once

#include <QColor>

// Every colour the screens paint with, named once. `AppTheme` takes its own colours from here;
// a screen takes a role from `appTheme()` where the theme has one, and the rest from here.
namespace Palette {

// The theme's own colours.
inline constexpr QColor navy(0x21, 0x3A, 0x70);
inline constexpr QColor red(0xE8, 0x39, 0x29);
inline constexpr QColor beige(0xF7, 0xF1, 0xE5);
inline constexpr QColor bodyLarge(0x2B, 0x2B, 0x2B);
inline constexpr QColor body(0x55, 0x55, 0x55);
// The hover wash of a list row.
inline constexpr QColor navyHover(0x21, 0x3A, 0x70, 0x0F);

// Greens: a live call, a phone number, a registered or synced account, an outgoing call.
inline constexpr QColor green(0x2E, 0x7D, 0x32);
// The tint behind green text.
inline constexpr QColor greenTint(0xE8, 0xF5, 0xE9);
// The answer and call buttons and the registered state of the phone.
inline constexpr QColor callGreen(0x2E, 0xB8, 0x5C);

// Reds and oranges.
inline constexpr QColor errorRed(0xC6, 0x28, 0x28);
inline constexpr QColor documentRed(0xD3, 0x2F, 0x2F);
inline constexpr QColor deleteRed(0xE5, 0x39, 0x35);
inline constexpr QColor orange(0xEF, 0x6C, 0x00);
inline constexpr QColor optOutOrange(0xFF, 0x98, 0x00);
inline constexpr QColor amber(0xF0, 0xA0, 0x20);
// The secret conversation's strip.
inline constexpr QColor secretTint(0xFF, 0xF3, 0xE0);
inline constexpr QColor secretInk(0x8D, 0x5A, 0x00);

// A distributed (organisation) account.
inline constexpr QColor orgBlue(0x15, 0x65, 0xC0);

// Greys.
inline constexpr QColor messageText(0x11, 0x11, 0x11);
inline constexpr QColor darkGrey(0x42, 0x42, 0x42);
// Secondary text: names over messages, subtitles, hints.
inline constexpr QColor greyText(0x75, 0x75, 0x75);
inline constexpr QColor statusGrey(0x8A, 0x8A, 0x8A);
// A field's hint and a disabled control's text on the forms.
inline constexpr QColor hintGrey(0x9E, 0x9E, 0x9E);
inline constexpr QColor bubbleBorder(0xE2, 0xE2, 0xE2);
inline constexpr QColor quoteBackground(0xF0, 0xF0, 0xF3);
inline constexpr QColor pendingGrey(0xEF, 0xEF, 0xEF);
// A divider on the beige background.
inline constexpr QColor rule(0xE6, 0xE0, 0xD4);
inline constexpr QColor switchOffTrack(0xE6, 0xE1, 0xE5);
inline constexpr QColor switchOffOutline(0x79, 0x74, 0x7E);

} // namespace Palette

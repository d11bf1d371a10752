#pragma once

#include <QString>

// Readers of the raw SIP From value of an incoming call, as the engine reports it
// ("\"山田\" <sip:201@pbx.example>;tag=x", "sip:201@pbx.example", "0312345678").

// The caller's number: the user part of the sip: or sips: URI between the angle brackets (the
// first "<" outside the quoted display name), or of the bare URI when there are none; never
// from inside the display name, which the caller writes freely. Else that URI (or the whole
// value) without double quotes and angle brackets, trimmed.
QString extractNumberFromSipFrom(const QString &from);

// The caller's name: the display name before the URI (a "<" or an escaped quote inside its
// quotes is part of the name), without its quotes, else the number.
QString displayNameFromSipFrom(const QString &from);

// A caller's name or number as shown: without bidirectional controls (which would reorder the
// digits around them), control characters and line or paragraph separators.
QString callerTextForDisplay(const QString &text);

// Whether anything of the text would be seen: a character other than blanks, separators,
// control and format characters, combining marks (which show only on something else) and the
// code points that draw nothing (fillers, variation selectors, tag characters, the invisible
// operators).
bool hasVisibleText(const QString &text);

// The caller as the phone names them: the display name shown as above when anything of it is
// visible, else the number (or the SIP user) shown the same way, else "不明".
QString callerNameFromSipFrom(const QString &from);

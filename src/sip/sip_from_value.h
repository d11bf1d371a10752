#pragma once

#include <QString>

// Readers of the raw SIP From value of an incoming call, as the engine reports it
// ("\"山田\" <sip:201@pbx.example>;tag=x", "sip:201@pbx.example", "0312345678").

// The caller's number: the user part of the first sip: or sips: URI, else the whole value
// without double quotes and angle brackets, trimmed.
QString extractNumberFromSipFrom(const QString &from);

// The caller's name: the display name before the URI (a "<" inside its quotes is part of the
// name), without its quotes, else the number.
QString displayNameFromSipFrom(const QString &from);

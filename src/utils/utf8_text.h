#pragma once

#include <QString>

// A text from a UTF-8 literal such as a Japanese one. Safe inside coroutine bodies, where GCC 12
// mistranslates non-ASCII string literals turned into QStrings at compile time.
inline QString utf8Text(const char *text)
{
    return QString::fromUtf8(text);
}

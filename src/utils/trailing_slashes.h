#pragma once

#include <QString>

// The URL with every "/" at its end removed, so that paths can be appended to it.
inline QString withoutTrailingSlashes(QString url)
{
    while (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    return url;
}

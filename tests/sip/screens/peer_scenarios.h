#pragma once

#include <QString>

// The sipp scenarios of the peers tests: the engine's shared ones and the phone screen's own.
inline QString scenario(const QString &name)
{
    return QStringLiteral(TAMSEL_SIPP_SCENARIOS "/") + name;
}

inline QString phoneScenario(const QString &name)
{
    return QStringLiteral(TAMSEL_PHONE_SCENARIOS "/") + name;
}

#pragma once

#include "sip/engine/sip_engine_module.h"

#include <QtGlobal>

// The benchmarks run from the build tree, away from the executable the module lies beside: they
// load the build's module unless the environment names another.
inline void useBuildSipEngineModule()
{
    if (!qEnvironmentVariableIsSet(SipEngineModule::pathVariable))
        qputenv(SipEngineModule::pathVariable, TAMSEL_BUILD_SIP_ENGINE_MODULE);
}

/*
 * Installs SipEngineModule as the process-wide engine channel and later starts its module loading.
 */
#include "sip/engine/install_default_sip_engine.h"

#include "sip/engine/sip_engine_module.h"

void installDefaultSipEngine()
{
    SipEngineChannel::setInstance(std::make_unique<SipEngineModule>());
}

void preloadDefaultSipEngine()
{
    // The cast gives null when another engine is installed, skipping the preload.
    if (auto *module = qobject_cast<SipEngineModule *>(SipEngineChannel::instance()))
        module->preload();
}

#include "sip/engine/install_default_sip_engine.h"

#include "sip/engine/linphone_sip_engine.h"

void installDefaultSipEngine()
{
    SipEngineChannel::setInstance(std::make_unique<LinphoneSipEngine>());
}

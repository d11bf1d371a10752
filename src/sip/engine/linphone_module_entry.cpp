// The entry of the SIP engine module (see SipEngineModule): the one symbol its host looks up.
#include "sip/engine/linphone_sip_engine.h"

extern "C" Q_DECL_EXPORT SipEngineChannel *tamselCreateSipEngine()
{
    return new LinphoneSipEngine();
}

#pragma once

#include <linphone/types.h>
#include <mediastreamer2/mediastream.h>

// The stack's C function behind its calls' media streams (exported by liblinphone, declared in
// no header it installs).
extern "C" MediaStream *linphone_call_get_stream(LinphoneCall *call, LinphoneStreamType type);

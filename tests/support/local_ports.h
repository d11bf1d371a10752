#pragma once

#include <QtGlobal>

// Ports on 127.0.0.1 that were free a moment ago, for the outside programs that tests start.
namespace LocalPorts {
// A port free for both UDP and TCP (a SIP server listens on both).
quint16 freeUdpAndTcp();
quint16 freeUdp();
// A non-blocking UDP socket bound to a free port on 127.0.0.1 without address sharing (no
// other socket can bind the port while it is open), with the port; the caller closes it.
int boundUdpSocket(quint16 &port);
} // namespace LocalPorts

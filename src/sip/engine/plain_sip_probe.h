#pragma once

#include <QString>

#include <qcorotask.h>

#include <chrono>

// Asks a TCP port whether it serves plain SIP. A plain SIP port says nothing to a TLS greeting:
// it waits for the end of a SIP message that never comes, just as a server that is mute. So
// when a TLS handshake gets no answer, this connects once more without TLS, sends one OPTIONS
// request and waits for any answer.
namespace PlainSipProbe {

// True when the port answered anything within the time. Never fails: a connection that cannot
// be made, or one that stays silent, is false.
QCoro::Task<bool> answers(QString host, quint16 port, std::chrono::milliseconds timeout);

} // namespace PlainSipProbe

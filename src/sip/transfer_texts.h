#pragma once

#include <QString>

// What the phone says of a blind transfer as its outcome becomes known. `destination` is what
// the user gave as the transfer's target.

// The far end took the transfer on; its target has not answered yet.
QString transferUnderWayText(const QString &destination);
// Another transfer asked for while that one waits: refused, the call left as it is.
QString transferWaitRefusalText(const QString &destination);
// The far end said nothing more of the transfer for the engine's wait: the call is back, and
// the transfer may still complete.
QString transferGaveUpText(const QString &destination);
// The far end's final word: the transfer has completed.
QString transferDoneText(const QString &destination);
// The far end's last word gave no outcome (a final report without a final status).
QString transferUnknownText(const QString &destination);
// The call card's line while a transfer has no final word: under way, or given back while it
// may still complete.
QString transferPendingNote(const QString &destination, bool gaveUp);

// The engine's refusal of a transfer asked for while another of the call still waits.
bool isTransferUnderWayError(const QString &error);

#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <string_view>

// Plain readers of the SIP stack's own log lines. The stack reports a failed connection to the
// server only as "io error"; its log says why (refused, timed out, TLS certificate...). These
// functions turn such lines into reason texts that carry the phrases the connection diagnosis
// and the SIP failure texts look for, read the progress of a transfer off the wire, and mask
// credentials in lines before they leave the engine.
//
// The diagnosis tells the failures apart by words of the reason: a refused connection, one that
// timed out, a name that did not resolve, a refused TLS certificate, and a connection that ended
// without an answer in the expected protocol ("end of file": the port serves another
// transport). So a reason names exactly one of these, and only a certificate problem speaks of
// TLS without speaking of a time-out.
namespace EngineLogReading {

// Reason texts of failures that happen below SIP (no response was received).
inline constexpr const char *connectionRefused = "Connection refused by the server";
inline constexpr const char *connectionTimedOut = "Connection timed out: the server did not answer";
inline constexpr const char *requestTimedOut = "Request timed out: no response from the server";
inline constexpr const char *hostNotFound = "Host not found: could not resolve the server name";
inline constexpr const char *connectionClosed = "Connection closed by the server (end of file)";
inline constexpr const char *connectionReset = "Connection reset by the server (end of file)";
// The TLS server accepted the connection and never answered the handshake.
inline constexpr const char *tlsNoAnswer =
        "Connection timed out: the server accepted the connection but never answered the TLS "
        "handshake";
// What came back on a TLS connection was not TLS: the port serves plain SIP or another
// protocol.
inline constexpr const char *plainAnswer =
        "The server answered in plain text, not in the secure protocol (end of file): the port "
        "serves another transport";
// A server addressed by its IP address showed a certificate that is valid but names other hosts
// only: it has no IP address subject alternative name for that address.
inline constexpr const char *certificateLacksAddress =
        "TLS handshake failed: the server certificate is valid but does not name the IP address "
        "the server is addressed by";
// A server addressed by its IP address showed a certificate that could not be checked for that
// address.
inline constexpr const char *addressNotCheckable =
        "TLS handshake failed: the server certificate could not be checked for the IP address the "
        "server is addressed by";
inline constexpr const char *transportError =
        "Transport error: the connection to the server failed";

// Whether a line of the stack's plain log (below warnings) can matter to the readers here or to
// the engine: SIP messages sent and received, and lines about a failed connection. The stack
// writes hundreds of other plain lines per call; they are dropped unread, before they cost a
// conversion.
bool isWorthReading(std::string_view message);

// The reason text a log line gives for a failed connection, or nothing when the line says
// nothing of the kind.
std::optional<QString> transportFailure(const QString &message);

struct ReferProgress
{
    int code = 0;
    bool final = false;
    // The answer to the REFER itself, not a NOTIFY of the transfer's progress.
    bool answersRefer = false;
};

// The progress of a transfer in a log line that shows a received SIP message: a NOTIFY of the
// "refer" event (the status line of its message/sipfrag body; final when the subscription is
// terminated) or a response to a REFER (final when it is an error). A status below 100 is no
// SIP status code, so a line showing one gives nothing.
std::optional<ReferProgress> referProgress(const QString &message);

// A registrar's refusal of a REGISTER that says when to come back: the status, its phrase and
// the seconds of its Retry-After header. The stack waits that long on its own without saying
// anything of the refusal, so the engine reads it here.
struct RegistrarWait
{
    int code = 0;
    QString phrase;
    int retryAfter = 0;
};
std::optional<RegistrarWait> registrarWait(const QString &message);

// The delay, in milliseconds, of the next refresh that the stack's refresher has just scheduled
// after a successful request ("Refresher[0x55]: scheduling next timer in 108000 ms for purpose
// [normal refresh]"); nothing for any other line, a retry after a failure included.
std::optional<qint64> scheduledRefreshMs(const QString &message);

// The stack's line saying it would not create a REFER (a transfer asked while another request
// of the dialog was pending), as the reason to report; nothing for any other line.
std::optional<QString> referNotSent(const QString &message);

// The payload type the far end's answer gave to telephone-event (RFC 2833) when it differs
// from the one offered, as the stack notes it on reading the answer; nothing for any other
// line. The stack itself goes on sending the events with the number it offered.
std::optional<int> answeredTelephoneEvent(const QString &message);

// The line with its credential fields masked: the value of every Authorization and
// Proxy-Authorization header, and the value of every password or hash field of an
// authentication record ("passwd=...", "password: ...", "ha1=..."). Nothing else is touched:
// masking a password's text wherever it occurs would show a short password by what it starred.
QString sanitize(const QString &message);

struct FailureText
{
    int code = 0;
    QString reason;
};

// The code and reason of a failed request. When a response arrived they are its status code and
// phrase. When none did (the stack's own "io error" or "timeout", or no code at all) the code is
// 0 and the reason is what the log said about the connection, else a generic transport text.
FailureText failure(int code, const QString &phrase, const std::optional<QString> &transport);

} // namespace EngineLogReading

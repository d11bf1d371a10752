/*
 * Reads the SIP stack's log lines with substring tests and anchored regular expressions.
 * isWorthReading() is a cheap case-insensitive filter over raw bytes that lets a line through only
 * if it holds one of a fixed set of phrases matching what the other readers need.
 * transportFailure() maps connection-failure lines to the header's fixed reason texts, which
 * failure() then prefers over the stack's generic 408 "timeout" and 503 "io error".
 * referProgress() and registrarWait() share receivedSipMessage() and statusCode() to find the SIP
 * message in a "received" line and read its status.
 */
#include "sip/engine/engine_log_reading.h"

#include <QRegularExpression>

#include <algorithm>
#include <cctype>

namespace EngineLogReading {

namespace {
// Lowers each byte of text and compares it with lowerWord unchanged, so lowerWord must already be
// lower case; the unsigned cast keeps tolower away from negative chars.
bool containsIgnoringCase(std::string_view text, std::string_view lowerWord)
{
    const auto found = std::search(text.begin(), text.end(), lowerWord.begin(), lowerWord.end(),
                                   [](char a, char b) { return std::tolower(uchar(a)) == b; });
    return found != text.end();
}
} // namespace

bool isWorthReading(std::string_view message)
{
    // What referProgress(), referNotSent(), scheduledRefreshMs() and the engine's pace read,
    // then every phrase transportFailure() looks for.
    static constexpr std::string_view phrases[] = {
            "new bytes from",
            "message sent to",
            "cannot create [refer] request",
            "scheduling next timer",
            "ssl handshake",
            "user-defined transport timeout",
            "dns resolution failed",
            "has timeout, reported to channel",
            "a timeout related to this channel",
            "connection failed",
            "connection reset by peer",
            "entering state disconnected",
    };
    // A line passes when any phrase occurs anywhere in it, so a message that merely quotes one of
    // the phrases passes too and is left to the stricter readers.
    return std::any_of(std::begin(phrases), std::end(phrases), [message](std::string_view phrase) {
        return containsIgnoringCase(message, phrase);
    });
}

std::optional<QString> transportFailure(const QString &message)
{
    // lower serves only the phrase tests; cause texts are cut from message so that their case is
    // kept.
    const QString lower = message.toLower();
    if (lower.contains(QLatin1String("ssl handshake failed"))) {
        static const QRegularExpression detail(QStringLiteral("ssl handshake failed\\s*:\\s*(.*)"),
                                               QRegularExpression::CaseInsensitiveOption);
        // Only the first line is searched, so a line without the colon, or one whose phrase sits
        // on a later line, gives an empty cause and ends in the bare "TLS handshake failed: "
        // text.
        const QString cause =
                detail.match(message.section(QLatin1Char('\n'), 0, 0)).captured(1).trimmed();
        // Certificate words are tested before EOF, so a cause naming both is reported as a
        // certificate problem, e.g. "X509 - Certificate verification failed" comes back inside the
        // parentheses.
        if (cause.contains(QLatin1String("X509"), Qt::CaseInsensitive)
            || cause.contains(QLatin1String("certificate"), Qt::CaseInsensitive))
            return QStringLiteral("TLS handshake failed: the server certificate was not accepted (")
                    + cause + QLatin1Char(')');
        // The server closed the connection at the first bytes, or sent something that is no
        // TLS record: the port serves another transport.
        if (cause.contains(QLatin1String("EOF"), Qt::CaseInsensitive))
            return QString::fromLatin1(connectionClosed);
        if (cause.contains(QLatin1String("invalid SSL record"), Qt::CaseInsensitive))
            return QString::fromLatin1(plainAnswer);
        return QStringLiteral("TLS handshake failed: ") + cause;
    }
    // A handshake that ran out of time gets tlsNoAnswer rather than connectionTimedOut, keeping
    // the fact that the connection itself was accepted.
    if (lower.contains(QLatin1String("ssl handshake took too much time")))
        return QString::fromLatin1(tlsNoAnswer);
    if (lower.contains(QLatin1String("user-defined transport timeout")))
        return QString::fromLatin1(connectionTimedOut);
    if (lower.contains(QLatin1String("dns resolution failed")))
        return QString::fromLatin1(hostNotFound);
    if (lower.contains(QLatin1String("has timeout, reported to channel"))
        || lower.contains(QLatin1String("a timeout related to this channel")))
        return QString::fromLatin1(requestTimedOut);
    if (lower.contains(QLatin1String("connection failed"))) {
        // The cause is the bracketed text, e.g. "cause [Connection refused]" gives
        // connectionRefused; an unrecognised cause is quoted as is, and a line without brackets
        // falls back to transportError.
        static const QRegularExpression cause(QStringLiteral("cause \\[([^\\]]*)\\]"));
        const QString text = cause.match(message).captured(1);
        const QString lowerCause = text.toLower();
        if (lowerCause.contains(QLatin1String("refused")))
            return QString::fromLatin1(connectionRefused);
        if (lowerCause.contains(QLatin1String("timed out")))
            return QString::fromLatin1(connectionTimedOut);
        if (!text.isEmpty())
            return QStringLiteral("Connection failed: ") + text;
        return QString::fromLatin1(transportError);
    }
    if (lower.contains(QLatin1String("connection reset by peer")))
        return QString::fromLatin1(connectionReset);
    // Earlier tests win, so only a line naming none of the specific failures is reported as a
    // plain close.
    if (lower.contains(QLatin1String("entering state disconnected")))
        return QString::fromLatin1(connectionClosed);
    return std::nullopt;
}

namespace {
// The SIP message that a "received ... bytes from ..." line carries after its first line.
QString receivedSipMessage(const QString &message)
{
    // An empty result means no SIP message: there is no second line, or the first line lacks the
    // case-sensitive word "received".
    const int newline = message.indexOf(QLatin1Char('\n'));
    if (newline < 0 || !message.left(newline).contains(QLatin1String("received")))
        return QString();
    return message.mid(newline + 1);
}

// The three digits of a matched status line as a SIP status code: "000" to "099" are none.
std::optional<int> statusCode(const QRegularExpressionMatch &statusLine)
{
    if (!statusLine.hasMatch())
        return std::nullopt;
    // A match always holds three digits, so accepted codes run from 100 to 999, and "099" parses
    // to 99 and is refused.
    const int code = statusLine.captured(1).toInt();
    return code >= 100 ? std::optional<int>(code) : std::nullopt;
}
} // namespace

std::optional<ReferProgress> referProgress(const QString &message)
{
    const QString sip = receivedSipMessage(message);
    if (sip.isEmpty())
        return std::nullopt;
    // The first line decides the case: a NOTIFY request, or else a response status line.
    const QString firstLine = sip.section(QLatin1Char('\n'), 0, 0).trimmed();
    if (firstLine.startsWith(QLatin1String("NOTIFY "))) {
        // "o" is the compact form of the Event header.
        static const QRegularExpression event(QStringLiteral("^(Event|o)\\s*:\\s*refer\\b"),
                                              QRegularExpression::CaseInsensitiveOption
                                                      | QRegularExpression::MultilineOption);
        if (!event.match(sip).hasMatch())
            return std::nullopt;
        // The NOTIFY's own first line starts with "NOTIFY", so this multiline search finds the
        // sipfrag body's status line instead.
        static const QRegularExpression fragment(QStringLiteral("^SIP/2\\.0\\s+([0-9]{3})"),
                                                 QRegularExpression::MultilineOption);
        const std::optional<int> code = statusCode(fragment.match(sip));
        if (!code)
            return std::nullopt;
        static const QRegularExpression terminated(
                QStringLiteral("^Subscription-State\\s*:\\s*terminated"),
                QRegularExpression::CaseInsensitiveOption | QRegularExpression::MultilineOption);
        // answersRefer keeps its default of false here, marking a progress report rather than the
        // REFER's answer.
        return ReferProgress{*code, terminated.match(sip).hasMatch()};
    }
    static const QRegularExpression response(QStringLiteral("^SIP/2\\.0\\s+([0-9]{3})"));
    const std::optional<int> code = statusCode(response.match(firstLine));
    if (!code)
        return std::nullopt;
    static const QRegularExpression cseq(QStringLiteral("^CSeq\\s*:\\s*\\d+\\s+REFER\\b"),
                                         QRegularExpression::CaseInsensitiveOption
                                                 | QRegularExpression::MultilineOption);
    // Only a response whose CSeq method is REFER counts, e.g. "SIP/2.0 202 Accepted" with "CSeq: 3
    // REFER" gives code 202, not final; a 403 would be final.
    if (!cseq.match(sip).hasMatch())
        return std::nullopt;
    return ReferProgress{*code, *code >= 300, true};
}

std::optional<int> answeredTelephoneEvent(const QString &message)
{
    static const QRegularExpression renumbered(
            QStringLiteral("^For payload type telephone-event, proposed number was [0-9]{1,3} "
                           "but the remote phone answered ([0-9]{1,3})$"));
    // The whole trimmed line must match, so a received message that only quotes these words gives
    // nothing.
    const QRegularExpressionMatch match = renumbered.match(message.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    const int number = match.captured(1).toInt();
    // RTP payload types are 7 bits; telephone-event takes a dynamic one.
    if (number < 96 || number > 127)
        return std::nullopt;
    return number;
}

std::optional<RegistrarWait> registrarWait(const QString &message)
{
    const QString sip = receivedSipMessage(message);
    if (sip.isEmpty())
        return std::nullopt;
    static const QRegularExpression response(
            QStringLiteral("^SIP/2\\.0\\s+([0-9]{3})\\s*([^\\r\\n]*)"));
    // The status is read from the SIP message's first line only; the second group takes the phrase
    // up to the line's end.
    const QRegularExpressionMatch status = response.match(sip.section(QLatin1Char('\n'), 0, 0));
    const std::optional<int> code = statusCode(status);
    // Only refusals (300 and above) count, so a 200 carrying Retry-After gives nothing.
    if (!code || *code < 300)
        return std::nullopt;
    static const QRegularExpression cseq(QStringLiteral("^CSeq\\s*:\\s*\\d+\\s+REGISTER\\b"),
                                         QRegularExpression::CaseInsensitiveOption
                                                 | QRegularExpression::MultilineOption);
    static const QRegularExpression retryAfter(QStringLiteral("^Retry-After\\s*:\\s*(\\d{1,9})"),
                                               QRegularExpression::CaseInsensitiveOption
                                                       | QRegularExpression::MultilineOption);
    const QRegularExpressionMatch wait = retryAfter.match(sip);
    // Both the REGISTER CSeq and a Retry-After header are required, e.g. "503 Service Unavailable"
    // with "Retry-After: 30" gives {503, "Service Unavailable", 30}; nine digits at most cannot
    // overflow toInt().
    if (!cseq.match(sip).hasMatch() || !wait.hasMatch())
        return std::nullopt;
    return RegistrarWait{*code, status.captured(2).trimmed(), wait.captured(1).toInt()};
}

std::optional<qint64> scheduledRefreshMs(const QString &message)
{
    // The whole line, as the refresher writes it: a received message that quotes the words
    // (logged with it) schedules nothing.
    static const QRegularExpression scheduled(
            QStringLiteral("^Refresher\\[[^\\]\\s]*\\]: scheduling next timer in ([0-9]{1,10}) ms "
                           "for purpose \\[normal refresh\\]$"));
    // With the header's example line this returns 108000; up to ten digits always fit the qint64
    // toLongLong() returns.
    const QRegularExpressionMatch match = scheduled.match(message.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1).toLongLong();
}

std::optional<QString> referNotSent(const QString &message)
{
    static const QRegularExpression refusal(
            QStringLiteral("cannot create \\[REFER\\] request[^\\n]*"),
            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = refusal.match(message);
    if (!match.hasMatch())
        return std::nullopt;
    // The capture runs from the phrase to the end of its line, so text before the phrase and any
    // later lines are left out of the reason.
    return match.captured(0).trimmed();
}

QString sanitize(const QString &message)
{
    // The header's whole value, to the end of its line.
    static const QRegularExpression authorization(
            QStringLiteral("(\\b(?:proxy-)?authorization[ \\t]*:)[^\\r\\n]*"),
            QRegularExpression::CaseInsensitiveOption);
    // A quoted value, or one up to the next blank or separator.
    static const QRegularExpression password(
            QStringLiteral("(\\b(?:passwd|password|ha1)[ \\t]*[=:][ "
                           "\\t]*)(?:\"[^\"\\r\\n]*\"|[^\\s,;&\\]\\)]*)"),
            QRegularExpression::CaseInsensitiveOption);
    QString text = message;
    // Authorization is masked first and whole, e.g. "Authorization: Digest username=..." keeps
    // only "Authorization:" followed by a space and the stars.
    text.replace(authorization, QStringLiteral("\\1 ********"));
    // A quoted value is replaced along with its quotes, e.g. "passwd=secret;x" becomes
    // "passwd=********;x".
    text.replace(password, QStringLiteral("\\1********"));
    return text;
}

FailureText failure(int code, const QString &phrase, const std::optional<QString> &transport)
{
    // Only the stack's own phrases count as no response: a server's 408 with another phrase keeps
    // its code and phrase.
    const bool stackTimeout =
            code == 408 && phrase.compare(QLatin1String("timeout"), Qt::CaseInsensitive) == 0;
    const bool stackIoError =
            code == 503 && phrase.compare(QLatin1String("io error"), Qt::CaseInsensitive) == 0;
    if (code <= 0 || stackTimeout || stackIoError) {
        if (transport)
            return FailureText{0, *transport};
        // Without a transport reason, the stack's timeout gives requestTimedOut, while io error or
        // a missing code gives transportError.
        return FailureText{0, QString::fromLatin1(stackTimeout ? requestTimedOut : transportError)};
    }
    // A blank phrase is replaced by the code, e.g. failure(486, "", std::nullopt) gives {486, "SIP
    // error 486"}.
    return FailureText{code,
                       phrase.trimmed().isEmpty() ? QStringLiteral("SIP error %1").arg(code)
                                                  : phrase.trimmed()};
}

} // namespace EngineLogReading

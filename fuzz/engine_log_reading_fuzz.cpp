// The engine's log reading over any line the SIP stack logs, a remote party's message
// included. A transfer's progress carries a SIP status code (100 to 999); every authorization
// header of a sanitized message holds the mask alone, and sanitizing again changes nothing; a
// failure text has the response's code or 0, and a reason; a scheduled refresh is a delay.

#include "support/fuzz_input.h"

#include "sip/engine/engine_log_reading.h"

#include <QRegularExpression>

namespace {

using FuzzInput::require;

void checkReferProgress(const QString &line)
{
    const std::optional<EngineLogReading::ReferProgress> progress =
            EngineLogReading::referProgress(line);
    if (!progress)
        return;
    require(progress->code >= 100 && progress->code <= 999,
            "a transfer status carries a SIP status code", QString::number(progress->code));
}

void checkSanitized(const QString &line)
{
    const QString sanitized = EngineLogReading::sanitize(line);
    static const QRegularExpression authorization(
            QStringLiteral("\\b(?:proxy-)?authorization[ \\t]*:([^\\r\\n]*)"),
            QRegularExpression::CaseInsensitiveOption);
    for (const QRegularExpressionMatch &header : authorization.globalMatch(sanitized))
        require(header.captured(1) == QLatin1String(" ********"),
                "an authorization header holds the mask alone", header.captured(0));
    require(EngineLogReading::sanitize(sanitized) == sanitized, "sanitizing twice changes nothing",
            sanitized);
}

void checkScheduledRefresh(const QString &line)
{
    const std::optional<qint64> delay = EngineLogReading::scheduledRefreshMs(line);
    require(!delay || (*delay >= 0 && *delay < 10'000'000'000),
            "a scheduled refresh is a delay of at most ten digits",
            QString::number(delay.value_or(0)));
}

// The line's first line as a status: "<code> <phrase>".
void checkFailure(const QString &line)
{
    const QString first = line.section(QLatin1Char('\n'), 0, 0);
    const int code = first.section(QLatin1Char(' '), 0, 0).toInt();
    const QString phrase = first.section(QLatin1Char(' '), 1);
    const std::optional<QString> transport = EngineLogReading::transportFailure(line);
    require(!transport || !transport->isEmpty(), "a transport failure has a text");
    const EngineLogReading::FailureText failure =
            EngineLogReading::failure(code, phrase, transport);
    require(failure.code == 0 || failure.code == code, "a failure has the response's code or 0",
            QString::number(failure.code));
    require(!failure.reason.isEmpty(), "a failure has a reason");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = FuzzInput::bytes(data, size);
    const QString line = QString::fromUtf8(bytes);
    checkReferProgress(line);
    checkSanitized(line);
    checkScheduledRefresh(line);
    checkFailure(line);
    return 0;
}

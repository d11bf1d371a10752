// The engine's log reading over any line the SIP stack logs, a remote party's message
// included. The input is the line, then optionally a NUL and the secrets to mask, NUL between
// them. A transfer's progress carries a SIP status code (100 to 999); no line of a sanitized
// message is an authorization header, and no secret is left; a failure text has the response's
// code or 0, and a reason.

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

void checkSanitized(const QString &line, const QStringList &secrets)
{
    const QString sanitized = EngineLogReading::sanitize(line, secrets);
    static const QRegularExpression authorization(QStringLiteral("(proxy-)?authorization\\s*:"),
                                                  QRegularExpression::CaseInsensitiveOption);
    for (const QString &kept : sanitized.split(QLatin1Char('\n')))
        require(!authorization.match(kept).hasMatch(), "no authorization header is left", kept);
    // A secret made of stars may match the mask itself; any other is gone.
    for (const QString &secret : secrets) {
        if (!secret.isEmpty() && !secret.contains(QLatin1Char('*')))
            require(!sanitized.contains(secret), "no secret is left", secret);
    }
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
    const qsizetype nul = bytes.indexOf('\0');
    const QString line = QString::fromUtf8(nul < 0 ? bytes : bytes.left(nul));
    QStringList secrets;
    if (nul >= 0) {
        for (const QByteArray &secret : bytes.mid(nul + 1).split('\0'))
            secrets.append(QString::fromUtf8(secret));
    }
    checkReferProgress(line);
    checkSanitized(line, secrets);
    checkFailure(line);
    return 0;
}

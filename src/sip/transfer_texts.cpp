/*
 * Builds the Japanese lines the phone shows for a blind transfer, each beginning with the
 * destination as callerTextForDisplay renders it. It also recognises the engine's refusal of a
 * second transfer by its English error text.
 */
#include "sip/transfer_texts.h"

#include "sip/sip_from_value.h"

namespace {

// The destination followed by a blank, as the phone's texts set a number apart; "転送先" when
// none is known.
QString target(const QString &destination)
{
    const QString shown = callerTextForDisplay(destination);
    // A shown destination "300" gives "300 ", so the done text reads "300 へ転送しました"; with nothing
    // shown it reads "転送先へ転送しました".
    return shown.isEmpty() ? QStringLiteral("転送先") : shown + QLatin1Char(' ');
}

} // namespace

QString transferUnderWayText(const QString &destination)
{
    return target(destination) + QStringLiteral("へ転送しています…");
}

QString transferWaitRefusalText(const QString &destination)
{
    return target(destination)
            + QStringLiteral("への転送の結果を待っています。次の転送は結果が出てからにして"
                             "ください");
}

QString transferGaveUpText(const QString &destination)
{
    return target(destination)
            + QStringLiteral("が応答しないため通話に戻りました。転送はこのあと完了することも"
                             "あります");
}

QString transferDoneText(const QString &destination)
{
    return target(destination) + QStringLiteral("へ転送しました");
}

QString transferUnknownText(const QString &destination)
{
    return target(destination) + QStringLiteral("への転送の結果を確かめられませんでした");
}

QString transferPendingNote(const QString &destination, bool gaveUp)
{
    // A transfer given back reads as waiting for its result; otherwise the line is the same as
    // transferUnderWayText.
    return gaveUp ? target(destination) + QStringLiteral("への転送の結果を待っています")
                  : transferUnderWayText(destination);
}

bool isTransferUnderWayError(const QString &error)
{
    // Matched as a substring, so this depends on the engine keeping this English wording.
    return error.contains(QLatin1String("a transfer of the call is under way"));
}

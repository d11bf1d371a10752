/*
 * Turns SIP reason phrases and engine error texts into short Japanese messages for the user.
 * humanizeSipReason tries, in order, an exact match on the whole lowered text, a microphone check,
 * and words contained in the text, then falls back to a generic failure message. The transfer
 * helpers recognise their own texts and statuses first and otherwise fall back to
 * humanizeSipReason. The chip and key-store tests compare humanized messages against the same
 * message constants, so those constants link both directions.
 */
#include "sip/sip_failure_text.h"

#include <QList>
#include <QRegularExpression>
#include <QStringList>

namespace {

// phrase must be written in lower case, since it is compared with the lowered text. An upper-case
// entry would never match.
struct PhraseMessage
{
    const char *phrase;
    const char *message;
};

// These constants are shared with isKeyStoreSilence and passwordProblemChip, which match by exact
// text. Keeping them as single definitions keeps those matches in step with the produced messages.
const char *const authMessage = "認証エラー (SIP アカウントのパスワードを確認してください)";
const char *const tlsCertificateMessage = "TLS 証明書の設定を確認してください";
const char *const keyStoreSilentMessage = "鍵ストアが応答しないため、パスワードを読み込めません";
const char *const keyStoreRefusedMessage = "鍵ストアがパスワードの読み込みを拒否しました。アカウン"
                                           "トを編集してパスワードを入力してください";
const char *const passwordMissingMessage =
        "パスワードが保存されていません。アカウントを編集してパスワードを入力してください";
const char *const passwordUnsettledMessage =
        "パスワードの保存が完了していません。アカウントを編集してパスワードを入力してください";

// Reason phrases compared with the whole (trimmed, lower-cased) text.
constexpr PhraseMessage wholePhrases[] = {
        {"unauthorized", authMessage},
        {"proxy authentication required", authMessage},
        {"forbidden", "アクセス拒否されました (SIP アカウントの権限を確認してください)"},
        {"not found", "宛先が見つかりません"},
        {"request timeout", "応答がありませんでした (タイムアウト)"},
        {"temporarily unavailable", "相手が応答できない状態です"},
        {"busy here", "相手が通話中です"},
        {"busy everywhere", "相手が通話中です"},
        {"service unavailable", "サーバーが応答できません"},
        {"decline", "通話が拒否されました"},
        {"request terminated", "通話が終了しました"},
        {"media lost", "相手からの音声が途絶えたため、通話が切断されました"},
        {passwordUnreadReason, keyStoreSilentMessage},
        {passwordRefusedReason, keyStoreRefusedMessage},
        {passwordMissingReason, passwordMissingMessage},
        {passwordUnsettledReason, passwordUnsettledMessage},
};

// A plain substring test; the first needle found wins. An empty needle list gives false.
bool containsAny(const QString &text, const QStringList &needles)
{
    for (const QString &needle : needles) {
        if (text.contains(needle))
            return true;
    }
    return false;
}

// The message for words found inside an engine error text, tried in order.
QString messageForContainedWords(const QString &lower)
{
    // Tests run in this order and the first hit wins. A text holding both "tls certificate" and
    // "timed out" therefore gets the certificate message.
    if (containsAny(lower,
                    {QStringLiteral("eunsuptransport"), QStringLiteral("unsupported transport")}))
        return QStringLiteral("TLS で接続できませんでした。アプリを最新版に更新してください");
    // Either the engine code alone or both words anywhere in the text. "tls" with no "certif"
    // falls through to the later tests.
    if (lower.contains(QLatin1String("etlsindirect"))
        || (lower.contains(QLatin1String("tls")) && lower.contains(QLatin1String("certif"))))
        return QString::fromUtf8(tlsCertificateMessage);
    if (containsAny(lower, {QStringLiteral("econnrefused"), QStringLiteral("connection refused")}))
        return QStringLiteral("サーバーへ接続できませんでした。サーバー設定を確認してください");
    if (containsAny(lower, {QStringLiteral("etimedout"), QStringLiteral("timed out")}))
        return QStringLiteral(
                "サーバー応答タイムアウト。ネットワークとサーバー設定を確認してください");
    if (containsAny(lower,
                    {QStringLiteral("eaddrnotavail"), QStringLiteral("host not found"),
                     QStringLiteral("eresolve")}))
        return QStringLiteral("サーバーが見つかりません。サーバーアドレス設定を確認してください");
    // An empty result means no word matched, and the caller substitutes the generic message.
    return QString();
}

} // namespace

QString humanizeSipReason(const QString &text)
{
    const QString trimmed = text.trimmed();
    // A blank or whitespace-only text gets the generic failure message.
    if (trimmed.isEmpty())
        return QStringLiteral("接続失敗");
    const QString lower = trimmed.toLower();
    // Only a whole-text match counts. "Busy Here" matches, but "486 Busy Here" does not, finds no
    // contained words either, and ends as the generic message.
    for (const PhraseMessage &entry : wholePhrases) {
        if (lower == QLatin1String(entry.phrase))
            return QString::fromUtf8(entry.message);
    }
    // This runs before the contained-word tests, so an audio-device status wins over, say, "timed
    // out" in the same text.
    if (isMicrophoneError(trimmed))
        return QStringLiteral(
                "マイクを使用できませんでした。マイクへのアクセスが許可されているか確認"
                "してください");
    const QString contained = messageForContainedWords(lower);
    return contained.isEmpty() ? QStringLiteral("接続失敗") : contained;
}

QString transferFailureText(const QString &error)
{
    const QString lower = error.toLower();
    if (lower.contains(QLatin1String("did not answer the transfer in time")))
        return QStringLiteral("相手から転送の応答がありませんでした (タイムアウト)");
    // Matched on the lowered text, capturing a three-digit status from 100 to 699. For example,
    // "refused the transfer (603)" yields 603, which reaches the default case and gives the
    // refusal message plus " (603)".
    static const QRegularExpression refusal(
            QStringLiteral("refused the transfer \\(([1-6][0-9][0-9])\\)"));
    const QRegularExpressionMatch refused = refusal.match(lower);
    if (refused.hasMatch()) {
        const QString code = refused.captured(1);
        const QString status = QStringLiteral(" (") + code + QLatin1Char(')');
        switch (code.toInt()) {
        case 405: // REFER not allowed
        case 420: // an extension it lacks
        case 501: // REFER not implemented
            return QStringLiteral("相手が転送に対応していません") + status;
        case 404:
        case 484:
        case 604:
            return QStringLiteral("転送先が見つかりません") + status;
        default:
            return QStringLiteral("相手が転送を拒否しました") + status;
        }
    }
    if (lower.contains(QLatin1String("call ended before the far end answered")))
        return QStringLiteral("転送の応答を待つ間に通話が終了しました");
    // Texts that none of the transfer patterns recognise get the general reason mapping.
    return humanizeSipReason(error);
}

QString transferOutcomeText(int code)
{
    const QString status = QStringLiteral(" (") + QString::number(code) + QLatin1Char(')');
    // For example, 480 gives the "target did not answer" message with " (480)", and 503 gives the
    // general failure message with " (503)".
    if (code == 408 || code == 480)
        return QStringLiteral("転送先が応答しませんでした") + status;
    return QStringLiteral("転送に失敗しました") + status;
}

bool isMicrophoneError(const QString &text)
{
    const QString lower = text.toLower();
    static const QRegularExpression statusNumber(QStringLiteral("status=([0-9]+)"));
    const QRegularExpressionMatch match = statusNumber.match(lower);
    if (match.hasMatch()) {
        bool valid = false;
        // Parsed as a 64-bit number. A digit string too long even for that leaves valid false, so
        // only the word test below decides.
        const qlonglong status = match.captured(1).toLongLong(&valid);
        if (valid && status >= 420000 && status <= 469999)
            return true;
    }
    return containsAny(lower,
                       {QStringLiteral("pjmedia_eaud"), QStringLiteral("audio device"),
                        QStringLiteral("microphone"), QStringLiteral("no default audio"),
                        QStringLiteral("wavein"), QStringLiteral("wmme"),
                        QStringLiteral("coreaudio")});
}

bool isKeyStoreSilence(const QString &humanizedReason)
{
    return humanizedReason == QString::fromUtf8(keyStoreSilentMessage);
}

QString passwordProblemChip(const QString &humanizedReason)
{
    // Keyed by the same message constants that humanizeSipReason returns, so only its output
    // matches.
    static const QList<std::pair<const char *, const char *>> chips = {
            {keyStoreSilentMessage, "鍵ストア応答なし"},
            {keyStoreRefusedMessage, "鍵ストア拒否"},
            {passwordMissingMessage, "パスワード未保存"},
            {passwordUnsettledMessage, "パスワード要確認"},
    };
    for (const auto &[message, chip] : chips) {
        if (humanizedReason == QString::fromUtf8(message))
            return QString::fromUtf8(chip);
    }
    return QString();
}

bool isSipAuthFailure(const QString &reason)
{
    // Trimmed and case-insensitive, but whole-text only. " Unauthorized " is true, while "401
    // Unauthorized" is false.
    const QString lower = reason.trimmed().toLower();
    return lower == QLatin1String("unauthorized")
            || lower == QLatin1String("proxy authentication required");
}

bool isLostMedia(const QString &reason)
{
    // The same whole-text rule applies: "Media Lost" matches, and text around it does not.
    return reason.trimmed().compare(QLatin1String("media lost"), Qt::CaseInsensitive) == 0;
}

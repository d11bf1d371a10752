#pragma once

#include <QString>

#include <exception>

// The sentence shown for a failure that means the network could not be used.
inline constexpr const char *offlineErrorText = "通信できませんでした。電波状況をご確認ください。";
// The sentence shown for an answer cut at the size limit (the network worked).
inline constexpr const char *answerTooLargeText = "サーバーの応答が大きすぎます。";
// The sentence shown when the hub took a request and gave no answer in time (the network
// worked as far as the hub).
inline constexpr const char *hubTimeoutText =
        "サーバーから応答がありませんでした。時間をおいて再度お試しください。";
// The sentence shown when a failure carries no text fit for the user.
inline constexpr const char *genericErrorText =
        "処理に失敗しました。時間をおいて再度お試しください。";

// A Japanese sentence for the message banner. Logs the raw failure first ("userFacingError: "
// or "userFacingError[<context>]: " and the failure's text). A hub refusal (ApiException)
// gives its trimmed message; an InternalError never shows its text; an answer cut at its size
// limit, and a request the hub took without answering in time, give their own sentences; a
// network that could not be used gives the offline sentence; a
// plain Japanese text gives itself (without a leading "Exception: "), unless it looks technical; in
// every other case `fallback`, or the generic sentence when no fallback is given (null). A text
// from the failure is cut to a few lines' worth (ShownText::paragraphBudget). Never throws.
QString userFacingError(const std::exception_ptr &error, const QString &context = QString(),
                        const QString &fallback = QString());
QString userFacingError(const std::exception &error, const QString &context = QString(),
                        const QString &fallback = QString());

// True when the failure means the network was unusable: a socket, time-out, TLS or HTTP
// protocol failure, or a failure whose text names one. No failure is not offline, nor is an
// answer cut at its size limit, nor a request the hub took without answering in time.
bool isOfflineError(const std::exception_ptr &error);
bool isOfflineError(const std::exception &error);

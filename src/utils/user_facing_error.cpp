#include "utils/user_facing_error.h"

#include "utils/api_exception.h"
#include "utils/debug_logger.h"
#include "utils/error_text.h"
#include "utils/internal_error.h"
#include "utils/network_exception.h"
#include "utils/preferences_store.h"
#include "utils/shown_text.h"
#include "utils/timeout_exception.h"

#include <QStringList>

#include <system_error>

namespace {

const QStringList &offlineTexts()
{
    static const QStringList texts = {
            QStringLiteral("failed host lookup"),
            QStringLiteral("socketexception"),
            QStringLiteral("socketfailed"),
            QStringLiteral("connection refused"),
            QStringLiteral("connection closed"),
            QStringLiteral("connection reset"),
            QStringLiteral("network is unreachable"),
            QStringLiteral("no route to host"),
            QStringLiteral("software caused connection abort"),
            QStringLiteral("handshakeexception"),
            QStringLiteral("timeoutexception"),
            QStringLiteral("operation timed out"),
            QStringLiteral("errno = 8"),
            QStringLiteral("errno = 50"),
            QStringLiteral("errno = 51"),
    };
    return texts;
}

const QStringList &technicalTexts()
{
    static const QStringList texts = {
            QStringLiteral("package:"), QStringLiteral("uri="),      QStringLiteral("http://"),
            QStringLiteral("https://"), QStringLiteral("exception"), QStringLiteral("os error"),
            QStringLiteral("errno"),    QStringLiteral("#0 "),
    };
    return texts;
}

bool containsAny(const QString &text, const QStringList &needles)
{
    const QString lower = text.toLower();
    for (const QString &needle : needles) {
        if (lower.contains(needle))
            return true;
    }
    return false;
}

bool looksTechnical(const QString &text)
{
    return containsAny(text, technicalTexts());
}

// Our own texts for the user are Japanese: a text without a single kana or kanji is a
// library's or a platform's, never one of them.
bool hasJapanese(const QString &text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool kana = (u >= 0x3040 && u <= 0x30FF) || (u >= 0xFF66 && u <= 0xFF9F);
        const bool kanji = (u >= 0x4E00 && u <= 0x9FFF) || (u >= 0x3400 && u <= 0x4DBF);
        if (kana || kanji)
            return true;
    }
    return false;
}

bool isNetworkErrorCode(const std::error_code &code)
{
    const std::error_condition condition = code.default_error_condition();
    if (condition.category() != std::generic_category())
        return false;
    switch (std::errc(condition.value())) {
    case std::errc::connection_refused:
    case std::errc::connection_reset:
    case std::errc::connection_aborted:
    case std::errc::network_unreachable:
    case std::errc::network_down:
    case std::errc::network_reset:
    case std::errc::host_unreachable:
    case std::errc::not_connected:
    case std::errc::timed_out:
        return true;
    default:
        return false;
    }
}

// The hub got the whole request and gave no (whole) answer in time: the way to it worked.
bool isHubTimeout(const NetworkException &failure)
{
    return failure.kind() == NetworkException::Kind::timeout && !failure.neverSent();
}

// The failure kinds first (socket, time-out, TLS, HTTP protocol: every NetworkException is one
// of them), then the failure's text.
bool offline(const std::exception *error, const QString &text)
{
    if (error) {
        if (const auto *network = dynamic_cast<const NetworkException *>(error))
            return network->kind() != NetworkException::Kind::answerTooLarge
                    && !isHubTimeout(*network);
        if (dynamic_cast<const TimeoutException *>(error))
            return true;
        if (const auto *system = dynamic_cast<const std::system_error *>(error);
            system && isNetworkErrorCode(system->code()))
            return true;
    }
    return containsAny(text, offlineTexts());
}

// `text` is what the rules read; `loggedText` what the log shows (they differ only for a
// failure that carries no text of its own).
QString userText(const std::exception *error, const QString &text, const QString &loggedText,
                 const QString &context, const QString &fallback)
{
    DebugLogger::instance().log(context.isNull() ? QStringLiteral("userFacingError: ") + loggedText
                                                 : QStringLiteral("userFacingError[") + context
                                                + QStringLiteral("]: ") + loggedText);
    const QString otherwise = fallback.isNull() ? QString::fromUtf8(genericErrorText) : fallback;
    if (const auto *api = dynamic_cast<const ApiException *>(error)) {
        // The hub's own words, as many as a banner lays out.
        const QString message =
                ShownText::cut(api->message().trimmed(), ShownText::paragraphBudget);
        return message.isEmpty() ? otherwise : message;
    }
    // A preferences write that failed: the disk or the folder is the user's to mend.
    if (dynamic_cast<const PreferencesError *>(error))
        return QStringLiteral("設定ファイルに書き込めませんでした。空き容量と設定フォルダの権限を"
                              "確認してください。");
    // Our own failures (a body or stored value of the wrong shape, a file, an engine code) say
    // nothing to the user, whatever their text reads like.
    if (dynamic_cast<const InternalError *>(error))
        return otherwise;
    if (const auto *network = dynamic_cast<const NetworkException *>(error)) {
        if (network->kind() == NetworkException::Kind::answerTooLarge)
            return QString::fromUtf8(answerTooLargeText);
        if (isHubTimeout(*network))
            return QString::fromUtf8(hubTimeoutText);
    }
    if (offline(error, text))
        return QString::fromUtf8(offlineErrorText);
    QString plain = text;
    if (plain.startsWith(QLatin1String("Exception: ")))
        plain = plain.mid(11);
    plain = plain.trimmed();
    if (!plain.isEmpty() && hasJapanese(plain) && !looksTechnical(plain))
        return ShownText::cut(plain, ShownText::paragraphBudget);
    return otherwise;
}

} // namespace

QString userFacingError(const std::exception_ptr &error, const QString &context,
                        const QString &fallback)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return userFacingError(e, context, fallback);
    } catch (...) {
        return userText(nullptr, QString(), errorText(error), context, fallback);
    }
    return userText(nullptr, QString(), QStringLiteral("null"), context, fallback);
}

QString userFacingError(const std::exception &error, const QString &context,
                        const QString &fallback)
{
    const QString text = QString::fromUtf8(error.what());
    return userText(&error, text, text, context, fallback);
}

bool isOfflineError(const std::exception_ptr &error)
{
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return isOfflineError(e);
    } catch (...) {
        return false;
    }
}

bool isOfflineError(const std::exception &error)
{
    return offline(&error, QString::fromUtf8(error.what()));
}

/*
 * Talks to the hub's feedback endpoints through one shared HubHttp client: list and show fetch and
 * parse threads, reply posts a multipart form, and unreadCount reads a single number. Each call
 * logs its outcome through the helpers in the anonymous namespace, which build the message text
 * outside the coroutine bodies. In list and show, a refused status or a parsing error is caught,
 * logged with the status and a trimmed body, and then thrown as a runtime_error holding the
 * user-facing text. unreadCount instead swallows every error and answers 0.
 */
#include "feedback/feedback_thread_service.h"

#include "utils/debug_logger.h"
#include "utils/error_text.h"
#include "utils/hub_http.h"
#include "utils/json_fields.h"

#include <QJsonObject>

#include <stdexcept>

namespace {
// Request options shared by the three GET calls; reply passes its own arguments to postMultipart
// instead.
const HubRequestOptions threadHeaders(HubHeaderSet::acceptOnly, true);

// The "unread" of a 200 answer: a number truncated to an integer; absent or null is 0.
int readUnread(const QByteArray &body)
{
    // A body that is not a JSON object throws here, and the catch-all in unreadCount turns that
    // into 0.
    const QJsonObject object =
            JsonFields::requireBodyObject(body, JsonFields::NotJson::formatException);
    return JsonFields::int32(object, QStringLiteral("unread")).value_or(0);
}

QList<FeedbackThreadSummary> readThreads(const QByteArray &body)
{
    // Any summary that fromJson rejects, such as one without an integer id, throws out of the
    // loop, so one bad entry fails the whole list.
    const QJsonObject object = JsonFields::requireBodyObject(body);
    QList<FeedbackThreadSummary> threads;
    for (const QJsonObject &thread : feedbackObjectList(object, QStringLiteral("threads")))
        threads.append(FeedbackThreadSummary::fromJson(thread));
    return threads;
}

std::runtime_error failure(const QString &message)
{
    // The message is converted to UTF-8, so what() returns the Japanese text intact.
    return std::runtime_error(message.toStdString());
}

QString listFailureText()
{
    return QStringLiteral("お問い合わせ履歴を取得できませんでした");
}

QString showFailureText()
{
    return QStringLiteral("お問い合わせを取得できませんでした");
}

QString replyFailureText(int status)
{
    // Only 413 gets its own text; every other non-success status shares the retry message.
    return status == 413
            ? QStringLiteral("添付のサイズが大きすぎます")
            : QStringLiteral("返信を送信できませんでした。時間をおいて再度お試しください。");
}

QString flagText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QList<HubMultipartPart> replyParts(const QString &body, const std::optional<QString> &debugLog,
                                   const QList<PickedFile> &screenshots)
{
    QList<HubMultipartPart> parts;
    // Parts go in a fixed order: body first, then debug_log only when present and non-empty, then
    // the screenshots.
    parts.append(HubMultipartPart::field(QStringLiteral("body"), body));
    if (debugLog && !debugLog->isEmpty())
        parts.append(HubMultipartPart::field(QStringLiteral("debug_log"), *debugLog));
    const QString field = QStringLiteral("screenshots[]");
    // No media type of their own: the hub gets application/octet-stream.
    for (const PickedFile &file : screenshots) {
        // In-memory bytes win over the path, and a file carrying neither is dropped silently. Two
        // picked files, one with bytes and one with only a path, still give two file parts.
        if (file.bytes)
            parts.append(HubMultipartPart::fileFromBytes(field, file.name, *file.bytes));
        else if (file.path)
            parts.append(HubMultipartPart::fileFromPath(field, file.name, *file.path));
    }
    return parts;
}

void writeThreadLog(const QString &line)
{
    DebugLogger::instance().log(QStringLiteral("feedback-thread: ") + line);
}

// The log lines are built outside the coroutines: non-ASCII literals inside coroutine bodies
// trip GCC 12.
void logListOutcome(const HubResponse &response, const std::optional<qsizetype> &count)
{
    // A present count means parsing succeeded; otherwise the status and a trimmed body are logged,
    // covering both refused and malformed answers.
    if (count)
        writeThreadLog(QStringLiteral("一覧を取得 count=") + QString::number(*count));
    else
        writeThreadLog(QStringLiteral("一覧の取得に失敗 status=")
                       + QString::number(response.statusCode()) + QStringLiteral(" body=")
                       + FeedbackThreadService::head(response.text()));
}

void logShowOutcome(qint64 id, const HubResponse &response,
                    const std::optional<qsizetype> &messages)
{
    if (messages)
        writeThreadLog(QStringLiteral("スレッドを取得 id=") + QString::number(id)
                       + QStringLiteral(" messages=") + QString::number(*messages));
    else
        writeThreadLog(QStringLiteral("スレッド取得に失敗 id=") + QString::number(id)
                       + QStringLiteral(" status=") + QString::number(response.statusCode())
                       + QStringLiteral(" body=") + FeedbackThreadService::head(response.text()));
}

void logReplyOutcome(qint64 id, const HubResponse &response, bool withLog, qsizetype screenshots)
{
    const QString outline = QStringLiteral(" debug_log=") + flagText(withLog)
            + QStringLiteral(" screenshots=") + QString::number(screenshots);
    const int status = response.statusCode();
    // These are the same success codes reply accepts, so the log line and the thrown failure never
    // disagree.
    if (status == 200 || status == 201)
        writeThreadLog(QStringLiteral("返信を送信 id=") + QString::number(id) + outline);
    else
        writeThreadLog(QStringLiteral("返信に失敗 id=") + QString::number(id)
                       + QStringLiteral(" status=") + QString::number(status) + outline
                       + QStringLiteral(" body=") + FeedbackThreadService::head(response.text()));
}

void logUnreadRefused(int status)
{
    writeThreadLog(QStringLiteral("未読数の取得に失敗 status=") + QString::number(status));
}

void logUnread(int unread)
{
    writeThreadLog(QStringLiteral("未読数を取得 unread=") + QString::number(unread));
}

void logUnreadError(const std::exception_ptr &error)
{
    writeThreadLog(QStringLiteral("未読数の取得で例外: ") + errorText(error));
}
} // namespace

HubHttp &FeedbackThreadService::_http()
{
    // Constructed on first use and shared by every request this service makes.
    static HubHttp http;
    return http;
}

QString FeedbackThreadService::head(const QString &body)
{
    constexpr qsizetype longest = 300;
    // Length is counted in UTF-16 code units: a 301-unit body becomes its first 300 plus the
    // ellipsis, 301 units in all.
    if (body.size() <= longest)
        return body;
    return body.left(longest) + QStringLiteral("…");
}

QCoro::Task<QList<FeedbackThreadSummary>> FeedbackThreadService::list()
{
    const HubResponse response =
            co_await _http().get(QStringLiteral("/api/feedback"), threadHeaders);
    std::optional<QList<FeedbackThreadSummary>> threads;
    // Non-200 answers skip parsing and leave threads empty, so they reach the same log line and
    // failure as malformed JSON.
    if (response.statusCode() == 200) {
        try {
            threads = readThreads(response.body());
        } catch (const std::exception &) { }
    }
    const std::optional<qsizetype> count =
            threads ? std::optional<qsizetype>(threads->size()) : std::nullopt;
    // Logged before throwing, so a failure still leaves its status and body in the debug log.
    logListOutcome(response, count);
    if (!threads)
        throw failure(listFailureText());
    co_return *threads;
}

QCoro::Task<FeedbackThread> FeedbackThreadService::show(qint64 id)
{
    const QString path = QStringLiteral("/api/feedback/") + QString::number(id);
    const HubResponse response = co_await _http().get(path, threadHeaders);
    std::optional<FeedbackThread> thread;
    if (response.statusCode() == 200) {
        try {
            // A body that is not an object, or a thread that fromJson rejects, is caught below and
            // reported as the same fetch failure.
            thread = FeedbackThread::fromJson(JsonFields::requireBodyObject(response.body()));
        } catch (const std::exception &) { }
    }
    const std::optional<qsizetype> messages =
            thread ? std::optional<qsizetype>(thread->messages().size()) : std::nullopt;
    logShowOutcome(id, response, messages);
    if (!thread)
        throw failure(showFailureText());
    co_return *thread;
}

QCoro::Task<> FeedbackThreadService::reply(qint64 id, QString body, std::optional<QString> debugLog,
                                           QList<PickedFile> screenshots)
{
    // Only the first maxScreenshots files are sent and counted: five picked files send three and
    // log screenshots=3.
    const QList<PickedFile> considered = screenshots.mid(0, maxScreenshots);
    const QList<HubMultipartPart> parts = replyParts(body, debugLog, considered);
    const QString path =
            QStringLiteral("/api/feedback/") + QString::number(id) + QStringLiteral("/reply");
    const HubResponse response = co_await _http().postMultipart(path, parts, true);
    // Mirrors the test in replyParts, so an empty log string is neither sent nor reported as
    // attached.
    const bool withLog = debugLog && !debugLog->isEmpty();
    logReplyOutcome(id, response, withLog, considered.size());
    const int status = response.statusCode();
    if (status != 200 && status != 201)
        throw failure(replyFailureText(status));
}

QCoro::Task<int> FeedbackThreadService::unreadCount()
{
    try {
        // The awaited request sits inside the try, so an exception thrown while awaiting it ends
        // in the catch below, as parse errors do.
        const HubResponse response =
                co_await _http().get(QStringLiteral("/api/feedback/unread-count"), threadHeaders);
        // A refusal is not treated as an error here: it is logged and read as no unread replies.
        if (response.statusCode() != 200) {
            logUnreadRefused(response.statusCode());
            co_return 0;
        }
        const int unread = readUnread(response.body());
        logUnread(unread);
        co_return unread;
    } catch (...) {
        logUnreadError(std::current_exception());
        co_return 0;
    }
}

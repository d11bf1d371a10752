/*
 * Builds the feedback report and sends it to the hub as one multipart POST. Text fields go first
 * in a fixed order, then at most maxScreenshots file parts. submit calls textFields, then
 * appendScreenshots on the first maxScreenshots entries, logs how many parts were made, and awaits
 * postMultipart on the one shared client. An answer other than 200 or 201 becomes a
 * std::runtime_error whose text comes from refusalMessage. That text is a 422's first validation
 * message, else the body's "message", else a fixed text chosen by status.
 */
#include "feedback/feedback_service.h"

#include "utils/api_exception.h"
#include "utils/debug_logger.h"
#include "utils/hub_http.h"
#include "utils/json_fields.h"

#include <QJsonArray>

#include <stdexcept>

namespace {

// An empty value leaves its field out of the report entirely instead of sending it empty.
void appendWhenGiven(QList<HubMultipartPart> &parts, const QString &name, const QString &value)
{
    if (!value.isEmpty())
        parts.append(HubMultipartPart::field(name, value));
}

QList<HubMultipartPart> textFields(const QString &message, const QString &category,
                                   const QString &debugLog,
                                   const std::optional<QString> &deviceInfo,
                                   const QString &appVersion, const QString &flavor)
{
    QList<HubMultipartPart> parts;
    // Appended with no emptiness check, so even an empty message still produces a "message" part.
    parts.append(HubMultipartPart::field(QStringLiteral("message"), message));
    appendWhenGiven(parts, QStringLiteral("category"), category);
    appendWhenGiven(parts, QStringLiteral("debug_log"), debugLog);
    // An absent deviceInfo becomes an empty string, so it is dropped the same way as an empty one.
    appendWhenGiven(parts, QStringLiteral("device_info"), deviceInfo.value_or(QString()));
    appendWhenGiven(parts, QStringLiteral("app_version"), appVersion);
    // The hub keys its reports on this literal platform word.
    parts.append(HubMultipartPart::field(QStringLiteral("platform"), QStringLiteral("macos")));
    appendWhenGiven(parts, QStringLiteral("flavor"), flavor);
    return parts;
}

// One part per usable screenshot, from its bytes or else its path; the count of parts added.
int appendScreenshots(QList<HubMultipartPart> &parts, const QList<PickedFile> &screenshots)
{
    // Every screenshot part shares this one field name.
    const QString field = QStringLiteral("screenshots[]");
    int added = 0;
    for (const PickedFile &file : screenshots) {
        const QString type = FeedbackService::imageContentType(file.name);
        // In-memory bytes are used when present, even if a path is also set.
        if (file.bytes) {
            parts.append(HubMultipartPart::fileFromBytes(field, file.name, *file.bytes, type));
        } else if (file.path) {
            parts.append(HubMultipartPart::fileFromPath(field, file.name, *file.path, type));
        } else {
            // A file with neither bytes nor path is logged and skipped, and continue jumps past
            // ++added. Example: three screenshots with one lacking both give added 2.
            DebugLogger::instance().log(
                    QStringLiteral("feedback: 添付を送れない（bytes/path が両方 null）name=")
                    + file.name + QStringLiteral(" size=") + QString::number(file.size));
            continue;
        }
        ++added;
    }
    return added;
}

// Logs added over considered, for instance 2/3 when one screenshot was skipped.
void logSending(int added, qsizetype considered)
{
    DebugLogger::instance().log(QStringLiteral("feedback: 送信 screenshots=")
                                + QString::number(added) + QLatin1Char('/')
                                + QString::number(considered) + QStringLiteral(" (multipart)"));
}

// Reads {"errors": {field: [messages]}}. It picks a field with firstWrittenField, given both the
// parsed object and the raw text, and returns that field's first message. A missing or empty
// errors object, a non-array or empty list, or a non-string first entry each give nullopt, so the
// caller falls back.
std::optional<QString> firstValidationMessage(const QJsonObject &body, const QByteArray &text)
{
    const QJsonValue errors = body.value(QStringLiteral("errors"));
    if (!errors.isObject() || errors.toObject().isEmpty())
        return std::nullopt;
    const QJsonObject fields = errors.toObject();
    const QJsonValue messages = fields.value(ApiException::firstWrittenField(fields, text));
    if (!messages.isArray() || messages.toArray().isEmpty())
        return std::nullopt;
    const QJsonValue first = messages.toArray().first();
    if (!first.isString())
        return std::nullopt;
    return first.toString();
}

// The chat client's texts, except where the feedback endpoint has its own.
QString statusMessage(int status)
{
    switch (status) {
    case 404:
        return QString::fromUtf8(ApiException::defaultMessage);
    case 413:
        return QStringLiteral("データサイズが大きすぎます");
    case 415:
        return QStringLiteral("サーバが添付に対応していません");
    default:
        return ApiException::statusText(status);
    }
}

} // namespace

// A function-local static, so one client is built on first use and then shared by every call.
HubHttp &FeedbackService::_http()
{
    static HubHttp http;
    return http;
}

QString FeedbackService::imageContentType(const QString &fileName)
{
    // Lower-casing first lets "SHOT.PNG" match ".png". An unknown extension, or none, gets the
    // generic octet-stream type.
    const QString name = fileName.toLower();
    if (name.endsWith(QLatin1String(".png")))
        return QStringLiteral("image/png");
    if (name.endsWith(QLatin1String(".jpg")) || name.endsWith(QLatin1String(".jpeg")))
        return QStringLiteral("image/jpeg");
    if (name.endsWith(QLatin1String(".webp")))
        return QStringLiteral("image/webp");
    return QStringLiteral("application/octet-stream");
}

QString FeedbackService::refusalMessage(int status, const QByteArray &body)
{
    // Only a body that parses as a JSON object is inspected; otherwise the status alone decides.
    if (const std::optional<QJsonObject> object = JsonFields::bodyObject(body)) {
        if (status == 422) {
            // For a 422 the validation message wins. If none is usable, the code falls through to
            // "message".
            if (const std::optional<QString> first = firstValidationMessage(*object, body))
                return *first;
        }
        const QJsonValue message = object->value(QStringLiteral("message"));
        // A present "message" decides the text. The status texts are used only when the key is
        // absent or the body is no object.
        if (!JsonFields::isAbsent(message))
            return JsonFields::looseText(message).value_or(QString());
    }
    return statusMessage(status);
}

QCoro::Task<> FeedbackService::submit(QString message, QString category, QString debugLog,
                                      std::optional<QString> deviceInfo, QString appVersion,
                                      QString flavor, QList<PickedFile> screenshots)
{
    QList<HubMultipartPart> parts =
            textFields(message, category, debugLog, deviceInfo, appVersion, flavor);
    // Keeps at most the first three screenshots and drops the rest; a shorter list is kept whole.
    const QList<PickedFile> considered = screenshots.mid(0, maxScreenshots);
    const int added = appendScreenshots(parts, considered);
    logSending(added, considered.size());
    const HubResponse response =
            co_await _http().postMultipart(QStringLiteral("/api/feedback"), parts, true);
    // Only these two statuses count as success; any other status, even another 2xx, throws.
    if (response.statusCode() == 200 || response.statusCode() == 201)
        co_return;
    // Converted with toStdString, so callers get the user message back from what().
    throw std::runtime_error(refusalMessage(response.statusCode(), response.body()).toStdString());
}

/*
 * Builds the user-facing failure for a refused hub response. requireStatus checks the status,
 * fromResponse pairs that status with the text from messageFor, and messageFor picks a 422
 * validation message, the body's "message" or a fixed text for the status. The validation field is
 * chosen by firstWrittenField, which orders the parsed keys by the order they have in the raw
 * body.
 */
#include "utils/api_exception.h"

#include "utils/json_fields.h"
#include "utils/json_key_order.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

#include <optional>

namespace {

// The first message of the first field of a validation answer's "errors", the first field as
// the body writes them (QJsonObject sorts its keys).
std::optional<QString> firstValidationMessage(const QJsonValue &errors, const QByteArray &body)
{
    if (!errors.isObject())
        return std::nullopt;
    const QJsonObject fields = errors.toObject();
    if (fields.isEmpty())
        return std::nullopt;
    // Takes the field that the body lists first, not the alphabetically first one: for
    // {"name":[...],"age":[...]} the name message wins.
    const QJsonValue messages = fields.value(ApiException::firstWrittenField(fields, body));
    // A field mapped to something other than a list, or to an empty list, gives no message, and
    // the caller then falls back to the status text.
    if (!messages.isArray() || messages.toArray().isEmpty())
        return std::nullopt;
    return JsonFields::looseText(messages.toArray().first());
}

} // namespace

QString ApiException::firstWrittenField(const QJsonObject &errors, const QByteArray &body)
{
    const QStringList fields = JsonKeyOrder::ordered(
            errors, JsonKeyOrder::keysAt(body, QStringList{QStringLiteral("errors")}));
    // value(0) gives an empty text when the list is empty.
    return fields.value(0);
}

ApiException ApiException::fromResponse(const HubResponse &response)
{
    return ApiException(response.statusCode(), messageFor(response.statusCode(), response.body()));
}

void ApiException::requireStatus(const HubResponse &response, int expected)
{
    // Passing the same code twice makes the two-code form accept only that code.
    requireStatus(response, expected, expected);
}

void ApiException::requireStatus(const HubResponse &response, int expected, int alsoAccepted)
{
    const int status = response.statusCode();
    if (status != expected && status != alsoAccepted)
        throw fromResponse(response);
}

QString ApiException::messageFor(int statusCode, const QByteArray &body)
{
    const std::optional<QJsonObject> parsed = JsonFields::bodyObject(body);
    // A body that is not a JSON object gets the fixed status text.
    if (!parsed)
        return statusText(statusCode);
    const QJsonObject &object = *parsed;
    const QJsonValue errors = object.value(QLatin1String("errors"));
    // Only a 422 whose "errors" member is present and not null takes this path. Other statuses,
    // and a 422 without errors, go on to "message".
    if (statusCode == 422 && !errors.isNull() && !errors.isUndefined()) {
        // A validation answer whose "errors" cannot be read falls to the status text, even
        // when a "message" stands beside it.
        const std::optional<QString> message = firstValidationMessage(errors, body);
        return message ? *message : statusText(statusCode);
    }
    const QJsonValue message = object.value(QLatin1String("message"));
    // looseText decides what counts as text; when it gives nothing, the status text is used.
    if (const std::optional<QString> text = JsonFields::looseText(message))
        return *text;
    return statusText(statusCode);
}

QString ApiException::statusText(int statusCode)
{
    switch (statusCode) {
    case 400:
        return QStringLiteral("リクエストが不正です");
    case 401:
        return QStringLiteral("ログインが必要です");
    case 403:
        return QStringLiteral("権限がありません");
    case 404:
        return QStringLiteral("データが見つかりません");
    case 413:
        return QStringLiteral("ファイルサイズが大きすぎます");
    default:
        // Any status not listed, 500 included, gets the general apology.
        return QString::fromUtf8(defaultMessage);
    }
}

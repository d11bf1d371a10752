/*
 * Calls the hub's fax endpoints through one shared HubHttp client and turns answers other than
 * success into FaxSendException. sendFax builds the multipart body and accepts only 201.
 * fetchRoomSender reads the room's sender from a JSON object and accepts only 200. The two helpers
 * build the exceptions: sendFailure takes the body's code and message and keeps the status, while
 * senderFailure carries only the fixed text and status 0.
 */
#include "chat/fax/fax_send_api.h"

#include "chat/fax/fax_send_exception.h"
#include "utils/hub_http.h"
#include "utils/json_fields.h"

#include <QJsonDocument>

namespace {

FaxSendException sendFailure(const HubResponse &response)
{
    const int status = response.statusCode();
    const std::optional<QJsonObject> json = JsonFields::bodyObject(response.body());
    // A body that is not a JSON object gives neither code nor message. For example, a 502 with an
    // HTML page becomes (no code, sendFailedText, 502).
    if (!json)
        return FaxSendException(std::nullopt, QString::fromUtf8(FaxSendApi::sendFailedText),
                                status);
    const std::optional<QString> code = JsonFields::looseText(json->value(QStringLiteral("code")));
    const std::optional<QString> message =
            JsonFields::looseText(json->value(QStringLiteral("message")));
    // An absent message falls back to sendFailedText, and the code is passed on as looseText
    // returned it.
    return FaxSendException(code, message.value_or(QString::fromUtf8(FaxSendApi::sendFailedText)),
                            status);
}

FaxSendException senderFailure()
{
    return FaxSendException(std::nullopt, QString::fromUtf8(FaxSendApi::senderFailedText));
}

} // namespace

HubHttp &FaxSendApi::_http()
{
    // This function-local static is created on first use and shared by both requests.
    static HubHttp client;
    return client;
}

QCoro::Task<> FaxSendApi::sendFax(qint64 roomId, QString calleeNumber, QString documentName,
                                  QByteArray pdfBytes)
{
    QList<HubMultipartPart> parts;
    parts.append(HubMultipartPart::field(QStringLiteral("chat_room_id"), QString::number(roomId)));
    parts.append(HubMultipartPart::field(QStringLiteral("callee_phonenumber"), calleeNumber));
    if (!documentName.isEmpty())
        parts.append(HubMultipartPart::field(QStringLiteral("name"), documentName));
    parts.append(HubMultipartPart::fileFromBytes(QStringLiteral("file"), QStringLiteral("fax.pdf"),
                                                 pdfBytes, QStringLiteral("application/pdf")));
    const HubResponse response =
            co_await _http().postMultipart(QStringLiteral("/api/fax/send"), parts, true);
    // Any status other than 201, including another 2xx, is treated as a failure.
    if (response.statusCode() != 201)
        throw sendFailure(response);
}

QCoro::Task<FaxSenderNumber> FaxSendApi::fetchRoomSender(qint64 roomId)
{
    const HubResponse response = co_await _http().get(
            QStringLiteral("/api/fax/rooms/") + QString::number(roomId) + QStringLiteral("/sender"),
            HubRequestOptions(HubHeaderSet::json, true));
    // No status is recorded here, so callers see 0 for every failed sender lookup.
    if (response.statusCode() != 200)
        throw senderFailure();
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(response.body(), &parseError);
    // A 200 whose body does not parse throws InternalError, not FaxSendException, so it reaches
    // callers as a different type from a refusal.
    if (parseError.error != QJsonParseError::NoError)
        throw InternalError("FormatException: " + parseError.errorString().toStdString());
    if (!document.isObject())
        throw senderFailure();
    co_return FaxSenderNumber::fromJson(document.object());
}

#pragma once

#include "utils/hub_response.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <stdexcept>

// A hub call refused by its HTTP status. The message is already a Japanese text for the user;
// the text form (what()) is "Exception: " followed by the message.
class ApiException : public std::runtime_error
{
public:
    static constexpr const char *defaultMessage =
            "エラーが発生しました。ご不便をおかけし申し訳ございません。";

    ApiException(int statusCode, const QString &message)
        : std::runtime_error((QStringLiteral("Exception: ") + message).toStdString()),
          _statusCode(statusCode),
          _message(message)
    { }

    int statusCode() const { return _statusCode; }
    const QString &message() const { return _message; }

    // The failure for a refused response: its status, and the message picked from its body.
    static ApiException fromResponse(const HubResponse &response);
    // Throws fromResponse(response) unless the response has the expected status (or, in the
    // second form, one of the two).
    static void requireStatus(const HubResponse &response, int expected);
    static void requireStatus(const HubResponse &response, int expected, int alsoAccepted);
    // The message for a refused response, in this order: the first validation message of a
    // 422 whose "errors" maps a field to a non-empty list; otherwise the body's "message";
    // otherwise the fixed text of the status (also when a 422's "errors" cannot be read).
    static QString messageFor(int statusCode, const QByteArray &body);
    // The fixed text of a status when the body gives none.
    static QString statusText(int statusCode);
    // The field of a validation answer's `errors` that its body text writes first (the
    // answer's own order, which QJsonObject does not keep); empty for no fields.
    static QString firstWrittenField(const QJsonObject &errors, const QByteArray &body);

private:
    int _statusCode;
    QString _message;
};

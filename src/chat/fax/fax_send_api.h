#pragma once

#include "chat/fax/fax_sender_number.h"

#include <QByteArray>
#include <QString>

#include <qcorotask.h>

class HubHttp;

// The hub's fax API. Requests send "Accept: application/json" and the bearer token while one is
// held. Refusals throw FaxSendException; a hub that cannot be reached throws what the network
// layer throws.
class FaxSendApi
{
public:
    static constexpr const char *sendFailedText = "FAX を送信できませんでした";
    static constexpr const char *senderFailedText = "発信元番号を取得できませんでした";

    // Multipart POST /api/fax/send: "chat_room_id", "callee_phonenumber", "name" (only when
    // not empty) and the file "file" ("fax.pdf", application/pdf), in this order. Only 201
    // succeeds; any other status throws with the body's "code" and "message", or with no code
    // and sendFailedText for a body that is not a JSON object.
    static QCoro::Task<> sendFax(qint64 roomId, QString calleeNumber, QString documentName,
                                 QByteArray pdfBytes);
    // GET /api/fax/rooms/<roomId>/sender with the JSON headers: the sender on 200 with a JSON
    // object; "FormatException: " for a 200 that is not JSON; any other answer throws with no
    // code and senderFailedText.
    static QCoro::Task<FaxSenderNumber> fetchRoomSender(qint64 roomId);

private:
    static HubHttp &_http();
};

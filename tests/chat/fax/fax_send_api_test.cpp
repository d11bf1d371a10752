/*
 * Drives FaxSendApi against the fake hub and checks both what it sends and how it reads the hub's
 * answers. partsOf splits a recorded multipart body, so the send test can compare part names,
 * values, file name and content type in order. sendOutcome and senderOutcome each run one call for
 * room 12 and fold success or the thrown exception into one string, so each data row compares a
 * single QString. Every test builds a HubAccountFixture and queues the hub's answer before running
 * the call; the token set beforehand is what the Authorization checks expect.
 */
#include "fax_routes.h"
#include "support/hub_account_fixture.h"
#include "support/task_runner.h"
#include "support/test_registry.h"

#include "chat/fax/fax_send_api.h"
#include "chat/fax/fax_send_exception.h"
#include "utils/network_exception.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QTest>

// Lets QTest data columns hold a whole FakeHub::Response, which both data-driven tests store per
// row.
Q_DECLARE_METATYPE(FakeHub::Response)

namespace {

using Response = FakeHub::Response;

// The send test compares the file part's bytes with this exactly, so any change to the uploaded
// bytes fails it.
const QByteArray pdf("%PDF-1.4\n1 0 obj\n<< /Type /Catalog >>\nendobj\n%%EOF\n");

// One part as partsOf reads it. A header that lacks a field leaves it empty, because a failed
// regex match captures an empty string.
struct Part
{
    QString name;
    QString fileName;
    QByteArray contentType;
    QByteArray value;
};

// The parts of a multipart body, in order.
QList<Part> partsOf(const FakeHub::Request &request)
{
    // The +9 skips the nine characters of "boundary=". Quotes around the value are then stripped.
    const QByteArray type = request.header("Content-Type");
    QByteArray boundary = type.mid(type.indexOf("boundary=") + 9);
    if (boundary.startsWith('"') && boundary.endsWith('"'))
        boundary = boundary.mid(1, boundary.size() - 2);
    // In the body, each delimiter line is the boundary with two dashes in front.
    boundary.prepend("--");
    QList<Part> parts;
    qsizetype at = request.body.indexOf(boundary);
    while (at >= 0) {
        // Skips the delimiter and the CRLF that ends its line, so headStart is the first byte of
        // the part's headers.
        const qsizetype headStart = at + boundary.size() + 2;
        const qsizetype next = request.body.indexOf(boundary, headStart);
        // The closing delimiter has no delimiter after it, so the loop stops there; n parts give n
        // chunks.
        if (next < 0)
            break;
        // The -2 drops the CRLF before the next delimiter, which belongs to the delimiter. For
        // example, "12\r\n--boundary" yields the value "12".
        const QByteArray chunk = request.body.mid(headStart, next - headStart - 2);
        // Headers end at the first blank line, and the value starts 4 bytes after it.
        const qsizetype split = chunk.indexOf("\r\n\r\n");
        const QString head = QString::fromUtf8(chunk.left(split));
        Part part;
        // The pattern also matches the tail of filename="...", so this relies on name= coming
        // first in the Content-Disposition header.
        part.name = QRegularExpression(QStringLiteral("name=\"([^\"]*)\"")).match(head).captured(1);
        part.fileName =
                QRegularExpression(QStringLiteral("filename=\"([^\"]*)\"")).match(head).captured(1);
        part.contentType = QRegularExpression(QStringLiteral("Content-Type: ([^\\r]*)"))
                                   .match(head)
                                   .captured(1)
                                   .toUtf8();
        part.value = chunk.mid(split + 4);
        parts.append(part);
        // The delimiter just found becomes the start of the next part.
        at = next;
    }
    return parts;
}

// "ok", "code|message" ("-" for no code) of a FaxSendException, or the kind of other failure.
QString sendOutcome()
{
    // Any exception other than the two caught here propagates and fails the test.
    try {
        runTask(FaxSendApi::sendFax(12, QStringLiteral("0312345678"), QStringLiteral("見積書.pdf"),
                                    pdf));
        return QStringLiteral("ok");
    } catch (const FaxSendException &failure) {
        // A missing code shows as "-", so a row can tell "no code" apart from the message text.
        return failure.code().value_or(QStringLiteral("-")) + QLatin1Char('|') + failure.message();
    } catch (const NetworkException &) {
        return QStringLiteral("network");
    }
}

// Works like sendOutcome, but for fetchRoomSender: a missing number shows as "-", and can_send
// becomes a word.
QString senderOutcome()
{
    try {
        const FaxSenderNumber sender = runTask(FaxSendApi::fetchRoomSender(12));
        return sender.phoneNumber().value_or(QStringLiteral("-")) + QLatin1Char('|')
                + (sender.canSend() ? QStringLiteral("can send") : QStringLiteral("cannot send"));
    } catch (const FaxSendException &failure) {
        return failure.code().value_or(QStringLiteral("-")) + QLatin1Char('|') + failure.message();
    } catch (const std::exception &error) {
        // Keeps only the text of what() before the first colon, so a row can expect the
        // exception's kind without its detail.
        return QStringLiteral("error ") + QString::fromUtf8(error.what()).section(':', 0, 0);
    }
}

} // namespace

// The hub's fax API: the multipart send with its parts in order, the one status that
// succeeds, the failure texts, and the sender number.
class FaxSendApiTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The name part sits between the callee number and the file, and it appears only when
    // documentName is non-empty.
    void sendsThePartsInOrder_data()
    {
        QTest::addColumn<QString>("documentName");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("with a name")
                << "見積書.pdf"
                << QStringList{"chat_room_id", "callee_phonenumber", "name", "file"};
        QTest::newRow("without a name")
                << "" << QStringList{"chat_room_id", "callee_phonenumber", "file"};
    }

    void sendsThePartsInOrder()
    {
        QFETCH(QString, documentName);
        QFETCH(QStringList, names);
        HubAccountFixture f;
        // Set before the call, so the request carries "Bearer tok-1".
        AuthService::setToken(QStringLiteral("tok-1"));
        f.hub.enqueue("POST", FaxRoutes::send, Response::json(201, QJsonObject{{"id", 88}}));

        runTask(FaxSendApi::sendFax(12, QStringLiteral("0312345678"), documentName, pdf));

        // value(0) returns a default Request when nothing was recorded, so a missing POST fails
        // the header checks instead of crashing.
        const FakeHub::Request seen = f.hub.requestsTo("POST", FaxRoutes::send).value(0);
        QCOMPARE(seen.header("Accept"), QByteArray("application/json"));
        QCOMPARE(seen.header("Authorization"), QByteArray("Bearer tok-1"));
        QVERIFY(seen.header("Content-Type").startsWith("multipart/form-data; boundary="));
        const QList<Part> parts = partsOf(seen);
        QStringList seenNames;
        for (const Part &part : parts)
            seenNames.append(part.name);
        QCOMPARE(seenNames, names);
        // The room id and the callee number travel as decimal text, in these first two positions.
        QCOMPARE(parts.at(0).value, QByteArray("12"));
        QCOMPARE(parts.at(1).value, QByteArray("0312345678"));
        if (!documentName.isEmpty())
            QCOMPARE(QString::fromUtf8(parts.at(2).value), documentName);
        // The file part is last in both rows. Its file name is "fax.pdf" whatever documentName is,
        // since the document name travels only in its own part.
        const Part &file = parts.last();
        QCOMPARE(file.fileName, QStringLiteral("fax.pdf"));
        QCOMPARE(file.contentType, QByteArray("application/pdf"));
        QCOMPARE(file.value, pdf);
    }

    // Only 201 counts as success, and 200 with a message still fails with that message. A code
    // given as a string is kept. Null, non-JSON or array bodies fall back to the default message
    // with no code.
    void readsTheSendAnswer_data()
    {
        QTest::addColumn<Response>("response"); // status 0: the hub cannot be reached
        QTest::addColumn<QString>("expected");
        // The body is not JSON, yet the row expects "ok", so a 201 body is never parsed.
        QTest::newRow("201") << Response::raw(201, "not read") << "ok";
        QTest::newRow("200 is no success")
                << Response::json(200, QJsonObject{{"message", "送信を受け付けられませんでした"}})
                << "-|送信を受け付けられませんでした";
        QTest::newRow("code without message")
                << Response::json(422, QJsonObject{{"code", "over_cap"}})
                << "over_cap|FAX を送信できませんでした";
        QTest::newRow("code and the default message")
                << Response::json(422,
                                  QJsonObject{{"code", "quota_exceeded"},
                                              {"message", "FAX を送信できませんでした"}})
                << "quota_exceeded|FAX を送信できませんでした";
        QTest::newRow("nulls") << Response::json(
                500, QJsonObject{{"code", QJsonValue::Null}, {"message", QJsonValue::Null}})
                               << "-|FAX を送信できませんでした";
        QTest::newRow("not JSON") << Response::raw(502, "<html>Bad Gateway</html>")
                                  << "-|FAX を送信できませんでした";
        QTest::newRow("a list") << Response::json(400, QJsonArray{"over_cap"})
                                << "-|FAX を送信できませんでした";
        QTest::newRow("unreachable") << Response::empty(0) << "network";
    }

    void readsTheSendAnswer()
    {
        QFETCH(Response, response);
        QFETCH(QString, expected);
        HubAccountFixture f;
        // A refusing hub fails the call below HTTP, which surfaces as NetworkException and so as
        // "network".
        if (response.status == 0)
            f.hub.setRefusing(true);
        else
            f.hub.enqueue("POST", FaxRoutes::send, response);
        QCOMPARE(sendOutcome(), expected);
    }

    // Only 200 succeeds here, and 201 fails. A phone_number given as a number comes back as its
    // digits, and a can_send given as the string "true" reads as cannot send. A 200 whose body is
    // not JSON throws something other than FaxSendException.
    void readsTheSender_data()
    {
        QTest::addColumn<Response>("response");
        QTest::addColumn<QString>("expected");
        QTest::newRow("can send") << FaxRoutes::canSend() << "0312345679|can send";
        QTest::newRow("loose values") << Response::json(
                200, QJsonObject{{"phone_number", 312345679}, {"can_send", "true"}})
                                      << "312345679|cannot send";
        QTest::newRow("nothing") << Response::json(200, QJsonObject()) << "-|cannot send";
        QTest::newRow("404") << Response::json(404, QJsonObject{{"message", "見つかりません"}})
                             << "-|発信元番号を取得できませんでした";
        QTest::newRow("201 is no success") << Response::json(
                201, QJsonObject{{"phone_number", "0312345679"}, {"can_send", true}})
                                           << "-|発信元番号を取得できませんでした";
        QTest::newRow("a list") << Response::json(200, QJsonArray{})
                                << "-|発信元番号を取得できませんでした";
        QTest::newRow("not JSON") << Response::raw(200, "<html>") << "error FormatException";
    }

    void readsTheSender()
    {
        QFETCH(Response, response);
        QFETCH(QString, expected);
        HubAccountFixture f;
        AuthService::setToken(QStringLiteral("tok-1"));
        f.hub.enqueue("GET", FaxRoutes::sender(12), response);

        QCOMPARE(senderOutcome(), expected);
        const FakeHub::Request seen = f.hub.requestsTo("GET", FaxRoutes::sender(12)).value(0);
        // The sender GET carries a JSON Content-Type even without a body, unlike the multipart
        // send.
        QCOMPARE(seen.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(seen.header("Accept"), QByteArray("application/json"));
        QCOMPARE(seen.header("Authorization"), QByteArray("Bearer tok-1"));
    }
};

TAMSEL_TEST(FaxSendApiTest)
#include "fax_send_api_test.moc"

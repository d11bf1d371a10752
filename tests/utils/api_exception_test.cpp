/*
 * Tests how ApiException turns a refused hub response into a status and a user message, and how
 * requireStatus throws it for statuses that aren't accepted. For 422 validation bodies, the first
 * message of the first field in written order wins. Some statuses have a default message used when
 * the body gives none, and the rest share one fallback. what() is expected to be the message
 * prefixed with "Exception: ".
 */
#include "support/test_registry.h"

#include "utils/api_exception.h"

#include <QTest>

class ApiExceptionTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void picksTheMessageOfARefusedResponse_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        // The shared default, expected wherever neither the body nor the status supplies a
        // message.
        const QString fallback = QString::fromUtf8(ApiException::defaultMessage);
        const QByteArray validation =
                R"({"message":"入力が不正です","errors":{"email":["メールの形式が不正です","二つ目"]}})";

        QTest::newRow("422 first validation message")
                << 422 << validation << "メールの形式が不正です";
        // The same validation body under 400 yields the top-level message, so the errors object is
        // read only for 422.
        QTest::newRow("same body as 400 gives message") << 400 << validation << "入力が不正です";
        // phone comes before email in the text, so the order follows the body rather than sorted
        // keys.
        QTest::newRow("422 the body's first field, not the alphabet's")
                << 422
                << QByteArray(R"({"errors":{"phone":["電話番号が不正です"],)"
                              R"("email":["メールの形式が不正です"]}})")
                << "電話番号が不正です";
        // An errors key nested under meta is skipped, and blanks around keys and brackets don't
        // change the order read.
        QTest::newRow("422 written order with blanks and a nested object first")
                << 422
                << QByteArray(
                           R"({"meta":{"errors":{"a":["x"]}}, "errors" : { "z" : [ "最後の項目" ] ,)"
                           R"( "b":["二番目"]}})")
                << "最後の項目";
        // When errors is present but yields no message, the result is the fallback, not the
        // top-level "m".
        QTest::newRow("422 empty errors object")
                << 422 << QByteArray(R"({"message":"m","errors":{}})") << fallback;
        QTest::newRow("422 errors not an object")
                << 422 << QByteArray(R"({"message":"m","errors":["a"]})") << fallback;
        QTest::newRow("422 field without a list")
                << 422 << QByteArray(R"({"message":"m","errors":{"name":"x"}})") << fallback;
        QTest::newRow("422 field with an empty list")
                << 422 << QByteArray(R"({"message":"m","errors":{"name":[]}})") << fallback;
        // A null errors counts as absent, so the top-level message is used.
        QTest::newRow("422 null errors uses message")
                << 422 << QByteArray(R"({"message":"m","errors":null})") << "m";
        QTest::newRow("422 not JSON") << 422 << QByteArray("<html>") << fallback;
        // A number in the list is turned into its text.
        QTest::newRow("422 number message text form")
                << 422 << QByteArray(R"({"errors":{"n":[12]}})") << "12";
        QTest::newRow("401 message wins")
                << 401 << QByteArray(R"({"message":"期限切れ"})") << "期限切れ";
        // A body that isn't JSON leaves the 401 default.
        QTest::newRow("401 HTML") << 401 << QByteArray("<html>401</html>") << "ログインが必要です";
        QTest::newRow("400 empty") << 400 << QByteArray() << "リクエストが不正です";
        QTest::newRow("403 no message") << 403 << QByteArray("{}") << "権限がありません";
        QTest::newRow("404 null message")
                << 404 << QByteArray(R"({"message":null})") << "データが見つかりません";
        QTest::newRow("413 empty") << 413 << QByteArray() << "ファイルサイズが大きすぎます";
        QTest::newRow("402") << 402 << QByteArray() << fallback;
        QTest::newRow("502 empty") << 502 << QByteArray() << fallback;
        QTest::newRow("500 array body") << 500 << QByteArray(R"(["message"])") << fallback;
        // An empty message string is kept as given; the defaults apply only when the message is
        // missing or null.
        QTest::newRow("empty message kept") << 409 << QByteArray(R"({"message":""})") << "";
    }

    void picksTheMessageOfARefusedResponse()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        const ApiException error = ApiException::fromResponse(HubResponse(status, body));
        QCOMPARE(error.statusCode(), status);
        QCOMPARE(error.message(), message);
        QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("Exception: ") + message);
    }

    void requiredStatus_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("expected");
        QTest::addColumn<int>("alsoAccepted"); // 0: the one-status form
        QTest::addColumn<bool>("throws");
        // Only exact matches pass, so 201 and 204 are refused when only 200 is required.
        QTest::newRow("200 of 200") << 200 << 200 << 0 << false;
        QTest::newRow("201 of 200") << 201 << 200 << 0 << true;
        QTest::newRow("204 of 200") << 204 << 200 << 0 << true;
        QTest::newRow("500 of 200") << 500 << 200 << 0 << true;
        QTest::newRow("200 of 200 or 201") << 200 << 200 << 201 << false;
        QTest::newRow("201 of 200 or 201") << 201 << 200 << 201 << false;
        QTest::newRow("202 of 200 or 201") << 202 << 200 << 201 << true;
        QTest::newRow("404 of 200 or 201") << 404 << 200 << 201 << true;
    }

    // A refused status throws the same failure as fromResponse; an accepted one nothing.
    void requiredStatus()
    {
        QFETCH(int, status);
        QFETCH(int, expected);
        QFETCH(int, alsoAccepted);
        QFETCH(bool, throws);
        // Every row's body carries the same message, which any thrown exception must report.
        const HubResponse response(status, R"({"message":"拒否されました"})");
        try {
            if (alsoAccepted)
                ApiException::requireStatus(response, expected, alsoAccepted);
            else
                ApiException::requireStatus(response, expected);
            // Reached only when nothing was thrown.
            QVERIFY2(!throws, "an accepted status passes");
        } catch (const ApiException &error) {
            QVERIFY2(throws, "a refused status throws");
            QCOMPARE(error.statusCode(), status);
            QCOMPARE(error.message(), QStringLiteral("拒否されました"));
        }
    }
};

TAMSEL_TEST(ApiExceptionTest)
#include "api_exception_test.moc"

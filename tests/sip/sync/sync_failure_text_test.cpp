/*
 * Tests how `SyncFailureText` turns failed send, delete and fetch results into the user's Japanese
 * text. Each row builds a result from a status, a raw message, an HTTP status and a transport
 * exception. Transport failures are built by `network`, and `holdsEnglish` checks that no raw
 * English word reaches the user. The result structs are declared as metatypes so they can serve as
 * `QTest` data columns.
 */
#include "support/test_registry.h"

#include "sip/sync/sync_failure_text.h"
#include "utils/network_exception.h"
#include "utils/user_facing_error.h"
#include "variant/brand_terms.h"

#include <QTest>

#include <exception>

namespace {

using Kind = NetworkException::Kind;

// The English detail inside the exception lets a leak of the exception's text show up in
// `holdsEnglish`.
std::exception_ptr network(Kind kind)
{
    return std::make_exception_ptr(NetworkException(kind, QStringLiteral("answer larger than 8")));
}

// True when the text holds a Latin word of three letters or more: what a library or the hub's
// raw body would leave; the user's texts name only "hub", the brand and status numbers.
bool holdsEnglish(const QString &text)
{
    // Collects runs of ASCII letters; the appended space ends the last run. In "hub が受け付け" the
    // only word is the allowed "hub". In "The label" the word "The" has three letters and returns
    // true. Two-letter words pass.
    QString word;
    for (const QChar c : text + QLatin1Char(' ')) {
        // Kana, kanji, digits and punctuation end a word, because only ASCII letters are appended.
        if (c.isLetter() && c.unicode() < 0x80) {
            word.append(c);
            continue;
        }
        const bool allowed = word == QLatin1String("hub") || word == QLatin1String("Tamsel")
                || word == QLatin1String("Skervane");
        if (word.size() >= 3 && !allowed)
            return true;
        word.clear();
    }
    return false;
}

} // namespace

// These are needed so the result structs can be used as `QTest` column types.
Q_DECLARE_METATYPE(SipAccountSyncCreateResult)
Q_DECLARE_METATYPE(SipAccountSyncDeleteResult)
Q_DECLARE_METATYPE(SipAccountSyncFetchResult)

// The user's texts of the account sync's failed requests, over every kind of failure of each
// request: one fault reads the same on every request, and no raw English text gets through.
class SyncFailureTextTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The transport exception decides the text over the raw message: answer too large, socket and
    // timeout each give their own fixed sentence. A status of 500 shows only its number and never
    // the HTML body. A validation message is shown only when it is Japanese; an English one gets
    // the generic sentence.
    void sendFailures_data()
    {
        QTest::addColumn<SipAccountSyncCreateResult>("result");
        QTest::addColumn<QString>("text");
        const auto make = [](SipAccountSyncCreateStatus status, std::optional<QString> message,
                             std::optional<int> httpStatus, std::exception_ptr failure) {
            SipAccountSyncCreateResult result;
            result.status = status;
            result.message = std::move(message);
            result.httpStatus = httpStatus;
            result.transportFailure = std::move(failure);
            return result;
        };
        using S = SipAccountSyncCreateStatus;
        QTest::newRow("too large") << make(S::error, "Answer too large: answer larger than 8", {},
                                           network(Kind::answerTooLarge))
                                   << QString::fromUtf8(answerTooLargeText);
        QTest::newRow("socket") << make(S::error, "Network connection failed: refused", {},
                                        network(Kind::socket))
                                << QString::fromUtf8(offlineErrorText);
        QTest::newRow("timeout") << make(S::error, "timed out", {}, network(Kind::timeout))
                                 << QString::fromUtf8(hubTimeoutText);
        QTest::newRow("500") << make(S::error, "<html>Internal Server Error</html>", 500, {})
                             << "サーバーエラー (500)";
        QTest::newRow("unreadable")
                << make(S::error, "parse failed: FormatException: garbage", {}, {})
                << "サーバーの応答を読み取れませんでした。";
        QTest::newRow("validation in English")
                << make(S::validation, R"({"message":"The label field is required."})", {}, {})
                << "入力内容を hub が受け付けませんでした。";
        QTest::newRow("validation in Japanese")
                << make(S::validation, R"({"errors":{"label":["ラベルは必須です"]}})", {}, {})
                << "ラベルは必須です";
        QTest::newRow("forbidden") << make(S::forbidden, {}, {}, {}) << "権限がありません";
        QTest::newRow("unauthenticated") << make(S::unauthenticated, {}, {}, {})
                                         << BrandTerms::current().loginRequiredSentence();
    }

    void sendFailures()
    {
        QFETCH(SipAccountSyncCreateResult, result);
        QFETCH(QString, text);
        QCOMPARE(SyncFailureText::ofSend(result), text);
        // Checked for every row, including the brand's login sentence.
        QVERIFY2(!holdsEnglish(text), qPrintable(text));
    }

    // A TLS failure reads like a socket failure, the offline text. A Japanese error is passed
    // through, and a missing error gives the fixed unknown-error text.
    void deleteFailures_data()
    {
        QTest::addColumn<SipAccountSyncDeleteResult>("result");
        QTest::addColumn<QString>("text");
        const auto make = [](std::optional<QString> error, std::exception_ptr failure) {
            SipAccountSyncDeleteResult result;
            result.error = std::move(error);
            result.transportFailure = std::move(failure);
            return result;
        };
        QTest::newRow("too large")
                << make("Answer too large: answer larger than 8", network(Kind::answerTooLarge))
                << QString::fromUtf8(answerTooLargeText);
        QTest::newRow("tls") << make("Secure connection (TLS handshake) failed: x",
                                     network(Kind::tls))
                             << QString::fromUtf8(offlineErrorText);
        QTest::newRow("500") << make("サーバーエラー (500)", {}) << "サーバーエラー (500)";
        QTest::newRow("no text") << make(std::nullopt, {}) << "不明なエラー";
    }

    void deleteFailures()
    {
        QFETCH(SipAccountSyncDeleteResult, result);
        QFETCH(QString, text);
        QCOMPARE(SyncFailureText::ofDelete(result), text);
    }

    // The result is optional: a socket failure gives none, since the caller words it. Every row
    // carries the message "raw", which must never appear. A 401 shows only its number, and no
    // status or exception gives the unreadable-answer sentence.
    void fetchFailures_data()
    {
        QTest::addColumn<SipAccountSyncFetchResult>("result");
        QTest::addColumn<std::optional<QString>>("text");
        const auto make = [](std::optional<int> httpStatus, std::exception_ptr failure) {
            SipAccountSyncFetchResult result;
            result.status = SipAccountSyncStatus::error;
            result.message = QStringLiteral("raw");
            result.httpStatus = httpStatus;
            result.transportFailure = std::move(failure);
            return result;
        };
        QTest::newRow("too large") << make({}, network(Kind::answerTooLarge))
                                   << std::optional<QString>(answerTooLargeText);
        // The caller's own network sentence says it.
        QTest::newRow("offline") << make({}, network(Kind::socket)) << std::optional<QString>();
        QTest::newRow("401") << make(401, {}) << std::optional<QString>("サーバーエラー (401)");
        QTest::newRow("bad body") << make(
                {}, {}) << std::optional<QString>("サーバーの応答を読み取れませんでした。");
    }

    void fetchFailures()
    {
        QFETCH(SipAccountSyncFetchResult, result);
        QFETCH(std::optional<QString>, text);
        QCOMPARE(SyncFailureText::ofFetch(result), text);
    }
};

TAMSEL_TEST(SyncFailureTextTest)
#include "sync_failure_text_test.moc"

/*
 * Checks how userFacingError turns a captured failure, with an optional context and fallback, into
 * the sentence shown to the user, and how isOfflineError sorts the same failures. The failure
 * helper builds an exception_ptr from a kind name, so data rows can name failures as strings.
 * Table rows cover text cleanup, the fallback and generic sentences, the offline and technical
 * text patterns, and each exception kind. Other tests cover the std::exception reference overload
 * and the raw text written to the log. LogCapture collects what each call logs.
 */
#include "support/log_capture.h"
#include "support/test_registry.h"

#include "sip/engine/platform_exception.h"
#include "utils/api_exception.h"
#include "utils/network_exception.h"
#include "utils/timeout_exception.h"
#include "utils/user_facing_error.h"

#include <QTest>

#include <system_error>

namespace {

// Expected sentences come from the shared constants, so rows compare against them rather than
// against literal wording.
const QString offline = QString::fromUtf8(offlineErrorText);
const QString generic = QString::fromUtf8(genericErrorText);

// A failure of the named kind carrying `text`.
std::exception_ptr failure(const QString &kind, const QString &text)
{
    using Kind = NetworkException::Kind;
    // A plain runtime_error has no kind of its own, so only its text decides the sentence and
    // whether it counts as offline.
    if (kind == QLatin1String("plain"))
        return std::make_exception_ptr(std::runtime_error(text.toStdString()));
    if (kind == QLatin1String("api"))
        return std::make_exception_ptr(ApiException(422, text));
    if (kind == QLatin1String("socket"))
        return std::make_exception_ptr(NetworkException(Kind::socket, text));
    // The hub took the request and gave no answer in time.
    if (kind == QLatin1String("timeout"))
        return std::make_exception_ptr(NetworkException(Kind::timeout, text));
    // The request timed out before it was out (no connection in time).
    if (kind == QLatin1String("timeoutUnsent"))
        return std::make_exception_ptr(NetworkException(Kind::timeout, text, true));
    // TLS and HTTP protocol failures are both expected to give the offline sentence, the same as a
    // socket failure.
    if (kind == QLatin1String("tls"))
        return std::make_exception_ptr(NetworkException(Kind::tls, text));
    if (kind == QLatin1String("httpProtocol"))
        return std::make_exception_ptr(NetworkException(Kind::httpProtocol, text));
    // This kind ignores `text` and carries a fixed message; its rows expect answerTooLargeText
    // whatever text or fallback they pass.
    if (kind == QLatin1String("tooLarge"))
        return std::make_exception_ptr(NetworkException(
                Kind::answerTooLarge, QStringLiteral("answer larger than 8 bytes")));
    if (kind == QLatin1String("awaitTimeout"))
        return std::make_exception_ptr(TimeoutException(text));
    // A standard system_error with connection_refused and no text of ours is still expected to
    // read as offline.
    if (kind == QLatin1String("refusedSystem"))
        return std::make_exception_ptr(
                std::system_error(std::make_error_code(std::errc::connection_refused)));
    if (kind == QLatin1String("platform"))
        return std::make_exception_ptr(PlatformException(QStringLiteral("CODE"), text));
    // Throws an int, not a std::exception: its rows expect the given fallback and expect it not to
    // count as offline.
    if (kind == QLatin1String("notStd"))
        return std::make_exception_ptr(42);
    // Any kind not listed gives a null exception_ptr; the "none" rows use this to stand for no
    // failure at all.
    return nullptr;
}

} // namespace

class UserFacingErrorTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row names a failure kind, its text, a fallback (a null QString when none is given) and
    // the sentence expected back.
    void answersTheRightSentence_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("fallback");
        QTest::addColumn<QString>("expected");
        // With no fallback, rows whose text leaves nothing usable expect the generic sentence.
        const QString none; // no fallback given
        const QString given = QStringLiteral("保存に失敗しました");

        QTest::newRow("plain text passes")
                << "plain"
                << "名前を入力してください" << none << "名前を入力してください";
        QTest::newRow("Exception prefix dropped")
                << "plain"
                << "Exception: 保存できませんでした" << none << "保存できませんでした";
        // The leading U+3000 ideographic space is trimmed together with the ASCII space and the
        // trailing newline.
        QTest::newRow("trimmed incl. ideographic space")
                << "plain" << QStringLiteral("\u3000 保存できませんでした \n") << none
                << "保存できませんでした";
        QTest::newRow("empty gives generic") << "plain"
                                             << "" << none << generic;
        // Once the prefix is dropped and the blanks trimmed, nothing is left, so the given
        // fallback wins over the generic sentence.
        QTest::newRow("prefix alone gives fallback") << "plain"
                                                     << "Exception:   " << given << given;
        // A "#0" run into other characters is shown as it is, while "at #0 main" in the technical
        // list below counts as technical.
        QTest::newRow("#0 without blank is not technical")
                << "plain"
                << "番号#0を確認" << none << "番号#0を確認";
        QTest::newRow("url gives fallback") << "plain"
                                            << "詳細は https://x.example/a" << given << given;
        QTest::newRow("api message trimmed")
                << "api"
                << "  メールアドレスが不正です　" << none << "メールアドレスが不正です";
        // API messages are shown as given even when they match an offline or technical pattern;
        // only an empty one after trimming gives way to the fallback or the generic sentence.
        QTest::newRow("api message that reads offline is kept")
                << "api"
                << "Connection refused" << none << "Connection refused";
        QTest::newRow("api message that reads technical is kept")
                << "api"
                << "see https://x.example" << none << "see https://x.example";
        QTest::newRow("api empty message gives fallback") << "api"
                                                          << " " << given << given;
        QTest::newRow("api empty message gives generic") << "api"
                                                         << "" << none << generic;
        // The socket kind gives the offline sentence even though a fallback is given, so the kind
        // outranks the fallback.
        QTest::newRow("socket kind") << "socket"
                                     << "x" << given << offline;
        // The two time-out rows differ only in the third constructor argument: a request that went
        // out gives hubTimeoutText, and one that never went out gives the offline sentence.
        QTest::newRow("hub time-out: the network worked")
                << "timeout"
                << "x" << none << QString::fromUtf8(hubTimeoutText);
        QTest::newRow("time-out before the request was out") << "timeoutUnsent"
                                                             << "x" << none << offline;
        QTest::newRow("tls kind") << "tls"
                                  << "x" << none << offline;
        QTest::newRow("http protocol kind") << "httpProtocol"
                                            << "x" << none << offline;
        QTest::newRow("answer cut at its size limit")
                << "tooLarge"
                << "" << given << QString::fromUtf8(answerTooLargeText);
        QTest::newRow("awaited time-out") << "awaitTimeout"
                                          << "secure store" << none << offline;
        QTest::newRow("system connection refused") << "refusedSystem"
                                                   << "" << none << offline;
        // The text is an ordinary readable sentence, yet a PlatformException is expected to give
        // the generic sentence.
        QTest::newRow("platform exception is technical") << "platform"
                                                         << "登録に失敗しました" << none << generic;
        QTest::newRow("non-standard failure") << "notStd"
                                              << "" << given << given;
        QTest::newRow("no failure") << "none"
                                    << "" << none << generic;

        // The 15 offline texts, found inside a longer text in mixed case.
        const QStringList offlineTexts = {"Failed host lookup",
                                          "SocketException",
                                          "SOCKETFAILED",
                                          "Connection Refused",
                                          "connection CLOSED",
                                          "Connection reset by peer",
                                          "Network is unreachable",
                                          "No route to host",
                                          "Software caused connection abort",
                                          "HandshakeException",
                                          "TimeoutException",
                                          "Operation Timed Out",
                                          "Errno = 8",
                                          "errno = 50",
                                          "ERRNO = 51"};
        // Each offline text is set in the middle of a longer sentence and a fallback is given, yet
        // the offline sentence is expected, so an offline match beats the fallback.
        for (const QString &text : offlineTexts)
            QTest::addRow("offline text: %s", qPrintable(text))
                    << "plain" << QStringLiteral("送信時に ") + text + QStringLiteral(" が発生")
                    << given << offline;

        // The 8 technical texts (none of them offline).
        const QStringList technicalTexts = {
                "PACKAGE:app/x.dart", "Uri=/api",    "HTTP://host", "https://host",
                "FormatException",    "OS Error: 2", "errno 2",     "at #0 main"};
        // Each technical text gets two rows: with no fallback it expects the generic sentence, and
        // with a fallback it expects the fallback.
        for (const QString &text : technicalTexts) {
            QTest::addRow("technical: %s", qPrintable(text))
                    << "plain" << QStringLiteral("失敗 ") + text << none << generic;
            QTest::addRow("technical with fallback: %s", qPrintable(text))
                    << "plain" << QStringLiteral("失敗 ") + text << given << given;
        }
    }

    void answersTheRightSentence()
    {
        QFETCH(QString, kind);
        QFETCH(QString, text);
        QFETCH(QString, fallback);
        QFETCH(QString, expected);
        LogCapture log;
        // An empty context is passed, so only the failure and the fallback decide the result.
        QCOMPARE(userFacingError(failure(kind, text), QString(), fallback), expected);
    }

    // Through a std::exception reference the overload still sees the dynamic type: the TLS
    // NetworkException reads as offline, and the ApiException keeps its own message.
    void theReferenceOverloadSeesTheDynamicKind()
    {
        LogCapture log;
        const NetworkException network(NetworkException::Kind::tls, QStringLiteral("bad cert"));
        const std::exception &asBase = network;
        QCOMPARE(userFacingError(asBase), offline);
        QVERIFY(isOfflineError(asBase));
        const ApiException api(403, QStringLiteral("権限がありません"));
        QCOMPARE(userFacingError(static_cast<const std::exception &>(api)),
                 QStringLiteral("権限がありません"));
    }

    // The log line is "userFacingError:" without a context and "userFacingError[context]:" with
    // one, followed by the raw text before the prefix is dropped. The expected line for the API
    // failure carries an "Exception: " prefix that its text lacked.
    void logsTheRawFailureWithAndWithoutContext()
    {
        LogCapture log;
        userFacingError(failure("plain", "Exception: 保存できませんでした"));
        userFacingError(failure("api", "権限がありません"), QStringLiteral("room.save"));
        QVERIFY(log.contains("userFacingError: Exception: 保存できませんでした"));
        QVERIFY(log.contains("userFacingError[room.save]: Exception: 権限がありません"));
    }

    // Offline here is narrower than the sentence choice: a hub time-out and a too-large answer are
    // not offline, while an unsent time-out and a matching plain text are.
    void offlineRecognition_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("offline");
        QTest::newRow("no failure") << "none"
                                    << "" << false;
        QTest::newRow("plain text") << "plain"
                                    << "保存できませんでした" << false;
        QTest::newRow("socket") << "socket"
                                << "" << true;
        QTest::newRow("awaited time-out") << "awaitTimeout"
                                          << "x" << true;
        QTest::newRow("answer cut at its size limit") << "tooLarge"
                                                      << "" << false;
        QTest::newRow("hub time-out") << "timeout"
                                      << "" << false;
        QTest::newRow("time-out before the request was out") << "timeoutUnsent"
                                                             << "" << true;
        QTest::newRow("text match") << "plain"
                                    << "SocketException: x" << true;
        QTest::newRow("non-standard") << "notStd"
                                      << "" << false;
    }

    void offlineRecognition()
    {
        QFETCH(QString, kind);
        QFETCH(QString, text);
        QFETCH(bool, offline);
        QCOMPARE(isOfflineError(failure(kind, text)), offline);
    }
};

TAMSEL_TEST(UserFacingErrorTest)
#include "user_facing_error_test.moc"

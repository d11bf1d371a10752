/*
 * Table-driven Qt tests: each _data slot fills rows of input and expected output, and its partner
 * slot reads one row at a time with QFETCH and compares the result of one free function from
 * sip_failure_text.h or sip_from_value.h. The tests cover mapping SIP reasons and engine errors to
 * user-facing text, the microphone and authentication checks, and how a raw From value is split
 * into a display name and a number. They also cover how caller text is stripped of layout controls
 * and how a caller that shows nothing visible is named. Rows share no state, so they can run in
 * any order.
 */
#include "support/test_registry.h"

#include "sip/sip_failure_text.h"
#include "sip/sip_from_value.h"

#include <QTest>

namespace {
// Fallback text expected for blank input and for any reason that no rule recognises; rows at the
// end of several tables expect exactly this string.
const QString connectionFailed = QStringLiteral("接続失敗");
// Expected text for audio-device failures; humanizedReasons uses it for a status inside the range
// that microphoneErrors_data pins down.
const QString microphone = QStringLiteral(
        "マイクを使用できませんでした。マイクへのアクセスが許可されているか確認してください");
} // namespace

// The Japanese texts for SIP reasons and engine errors, the two failure checks, and the
// caller's name and number read from a raw From value.
class SipFailureTextTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The SIP reason rows show that a phrase must make up the whole text once blanks are trimmed,
    // and that case is ignored, while engine errors further down are recognised by words inside a
    // longer text.
    void humanizedReasons_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty") << "" << connectionFailed;
        // The blanks include a tab and a full-width ideographic space, so trimming must treat
        // non-ASCII white space as blank too.
        QTest::newRow("blanks") << " \t　" << connectionFailed;
        QTest::newRow("unauthorized")
                << "Unauthorized"
                << "認証エラー (SIP アカウントのパスワードを確認してください)";
        QTest::newRow("proxy authentication")
                << "Proxy Authentication Required"
                << "認証エラー (SIP アカウントのパスワードを確認してください)";
        QTest::newRow("forbidden")
                << "Forbidden"
                << "アクセス拒否されました (SIP アカウントの権限を確認してください)";
        QTest::newRow("not found") << "Not Found"
                                   << "宛先が見つかりません";
        QTest::newRow("request timeout") << "Request Timeout"
                                         << "応答がありませんでした (タイムアウト)";
        QTest::newRow("temporarily unavailable") << "Temporarily Unavailable"
                                                 << "相手が応答できない状態です";
        // Leading blanks, a trailing newline and inverted case still match, so the reason is
        // trimmed and compared without regard to case.
        QTest::newRow("busy here, blanks and mixed case") << "  bUSY hERE \n"
                                                          << "相手が通話中です";
        QTest::newRow("busy everywhere") << "Busy Everywhere"
                                         << "相手が通話中です";
        QTest::newRow("service unavailable") << "Service Unavailable"
                                             << "サーバーが応答できません";
        QTest::newRow("decline") << "Decline"
                                 << "通話が拒否されました";
        QTest::newRow("request terminated") << "Request Terminated"
                                            << "通話が終了しました";
        QTest::newRow("media lost") << "Media lost"
                                    << "相手からの音声が途絶えたため、通話が切断されました";
        // A full status line that contains a known phrase is not that phrase, so it falls through
        // to the generic text.
        QTest::newRow("a phrase inside a longer text is no phrase")
                << "SIP/2.0 486 Busy Here" << connectionFailed;
        // 420006 lies inside 420000..469999, the audio range checked in microphoneErrors_data, so
        // the microphone text wins over the generic one.
        QTest::newRow("audio-device status") << "call failed (status=420006)" << microphone;
        // 470000 is one above the highest audio status 469999, so the generic text is expected.
        QTest::newRow("status just above the range")
                << "call failed (status=470000)" << connectionFailed;
        // The engine's error name is recognised even with a code in parentheses after it.
        QTest::newRow("unsupported transport")
                << "PJSIP_EUNSUPTRANSPORT (171060)"
                << "TLS で接続できませんでした。アプリを最新版に更新してください";
        QTest::newRow("TLS indirect") << "PJSIP_ETLSINDIRECT"
                                      << "TLS 証明書の設定を確認してください";
        // The certificate text needs both TLS and a certificate in the text: the next row, without
        // TLS, gets the generic text.
        QTest::newRow("TLS certificate")
                << "TLS handshake failed: the server certificate was not accepted"
                << "TLS 証明書の設定を確認してください";
        QTest::newRow("certificate without TLS") << "certificate expired" << connectionFailed;
        // From here on the key words sit inside longer sentences, and each still picks its own
        // text.
        QTest::newRow("refused")
                << "Connection refused by the server"
                << "サーバーへ接続できませんでした。サーバー設定を確認してください";
        QTest::newRow("timed out")
                << "Connection timed out: the server did not answer"
                << "サーバー応答タイムアウト。ネットワークとサーバー設定を確認してください";
        QTest::newRow("host not found")
                << "Host not found: could not resolve the server name"
                << "サーバーが見つかりません。サーバーアドレス設定を確認してください";
        // This engine error shares the host-not-found text with the row above.
        QTest::newRow("eaddrnotavail")
                << "PJ_EADDRNOTAVAIL"
                << "サーバーが見つかりません。サーバーアドレス設定を確認してください";
        // A transport error that names no known cause falls back to the generic text.
        QTest::newRow("anything else") << "Transport error" << connectionFailed;
    }

    // Each row must give exactly the expected text, so any extra spacing or punctuation in a
    // mapped text fails the row.
    void humanizedReasons()
    {
        QFETCH(QString, text);
        QFETCH(QString, message);
        QCOMPARE(humanizeSipReason(text), message);
    }

    // The engine's texts for a failed transfer, as the park and transfer banners tell them (the
    // far end's answers themselves are shown against sipp in the engine's tests).
    void transferFailures_data()
    {
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("text");
        // The same error sentence with 480 and, in the next row, with 501 gives two different
        // texts, so the code in parentheses chooses the text and is kept at its end.
        QTest::newRow("refused") << "transfer: the far end refused the transfer (480)"
                                 << "相手が転送を拒否しました (480)";
        QTest::newRow("not implemented") << "transfer: the far end refused the transfer (501)"
                                         << "相手が転送に対応していません (501)";
        QTest::newRow("left unanswered")
                << "transfer: the far end did not answer the transfer in time"
                << "相手から転送の応答がありませんでした (タイムアウト)";
        QTest::newRow("ended first") << "transfer: the call ended before the far end answered"
                                     << "転送の応答を待つ間に通話が終了しました";
        // Failures on this side, such as nothing being sent or there being no call, collapse to
        // the same generic text as connectionFailed.
        QTest::newRow("not sent") << "transfer: the SIP stack did not send the transfer: no route"
                                  << "接続失敗";
        QTest::newRow("no call") << "transfer: there is no call"
                                 << "接続失敗";
    }

    void transferFailures()
    {
        QFETCH(QString, error);
        QFETCH(QString, text);
        QCOMPARE(transferFailureText(error), text);
    }

    void microphoneErrors_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("microphone");
        // Both bounds of the audio range count as inside. The next row, with a capital S and a
        // trailing parenthesis, shows that the key ignores case and that the number ends at the
        // first non-digit.
        QTest::newRow("lowest audio status") << "status=420000" << true;
        QTest::newRow("highest audio status") << "Status=469999)" << true;
        QTest::newRow("below the range") << "status=419999" << false;
        // Only the first status value is judged: 70001 is outside the range, so the second one,
        // though inside it, does not count.
        QTest::newRow("only the first status counts") << "status=70001 status=420001" << false;
        // A digit run too long to be a number gives no status, so the words after it decide, and
        // they name a missing default audio device.
        QTest::newRow("too many digits for a number, words decide")
                << "status=99999999999999999999999 no default audio device" << true;
        QTest::newRow("PJMEDIA_EAUD") << "PJMEDIA_EAUD_NODEFDEV" << true;
        QTest::newRow("microphone") << "Microphone is busy" << true;
        QTest::newRow("core audio") << "CoreAudio error" << true;
        QTest::newRow("other") << "Service Unavailable" << false;
    }

    void microphoneErrors()
    {
        QFETCH(QString, text);
        QFETCH(bool, microphone);
        QCOMPARE(isMicrophoneError(text), microphone);
    }

    // A reason counts as an authentication failure only when the trimmed text, in any case, is the
    // whole phrase; a leading code or a different phrase gives false.
    void authFailures_data()
    {
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("auth");
        QTest::newRow("unauthorized with blanks") << "  Unauthorized " << true;
        QTest::newRow("proxy authentication") << "proxy authentication required" << true;
        QTest::newRow("code before the phrase") << "401 Unauthorized" << false;
        QTest::newRow("forbidden") << "Forbidden" << false;
    }

    void authFailures()
    {
        QFETCH(QString, reason);
        QFETCH(bool, auth);
        QCOMPARE(isSipAuthFailure(reason), auth);
    }

    // When no display name is found, the name falls back to the number. When no sip: or sips: URI
    // is found, the trimmed text itself is returned for both.
    void callersFromFromValues_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("number");
        QTest::newRow("quoted name and URI")
                << R"("山田 太郎" <sip:0312345678@pbx.example.jp>;tag=ab12)"
                << "山田 太郎"
                << "0312345678";
        QTest::newRow("bare name before the URI") << "Reception <sips:201@pbx.example>"
                                                  << "Reception"
                                                  << "201";
        // The header name at the front is dropped whatever its case, and the quoted name is used.
        QTest::newRow("header name in any case") << R"(FROM: "受付" <sip:100@h>)"
                                                 << "受付"
                                                 << "100";
        QTest::newRow("bare URI") << "sip:201@pbx.example.jp"
                                  << "201"
                                  << "201";
        QTest::newRow("starts with a bracket") << "<sip:201@h>"
                                               << "201"
                                               << "201";
        // Empty quotes give no name, so the user part is used as the name.
        QTest::newRow("empty between the quotes") << R"("" <sip:202@h>)"
                                                  << "202"
                                                  << "202";
        // The lone quote yields no name, yet the number 203 is still taken from the URI.
        QTest::newRow("an unclosed quote hides the bracket") << "\" <sip:203@h>"
                                                             << "203"
                                                             << "203";
        QTest::newRow("bare number") << " 0312345678 "
                                     << "0312345678"
                                     << "0312345678";
        // Without a scheme the quotes and angle brackets are stripped, and what is left serves as
        // both name and number.
        QTest::newRow("no URI") << R"("<0312345678>")"
                                << "0312345678"
                                << "0312345678";
        // Only the lower-case scheme is recognised: with SIP: the whole text comes back unchanged
        // for both.
        QTest::newRow("scheme is case-sensitive") << "SIP:204@h"
                                                  << "SIP:204@h"
                                                  << "SIP:204@h";
        // A user part holding an ASCII blank, or a full-width one in the next row, is not taken as
        // a URI, so the whole text comes back.
        QTest::newRow("user part stops at a blank") << "sip:x y@h"
                                                    << "sip:x y@h"
                                                    << "sip:x y@h";
        QTest::newRow("user part stops at a full-width blank") << "sip:x　y@h"
                                                               << "sip:x　y@h"
                                                               << "sip:x　y@h";
        // The name is returned as plain text with its markup kept; escaping is left to whoever
        // displays it.
        QTest::newRow("markup is kept as text") << R"("<b>x</b>" <sip:1@h>)"
                                                << "<b>x</b>"
                                                << "1";
        // The number comes from the URI in angle brackets, never from the display name.
        QTest::newRow("a URI as display name")
                << R"("sip:110@police" <sip:0311200009@pbx.example>;tag=x)"
                << "sip:110@police"
                << "0311200009";
        // Inside quotes, a backslash-escaped quote is unescaped in the name and does not end it,
        // so the bracketed URI within the name is never used for the number.
        QTest::newRow("an escaped quote hides a bracket in the name")
                << "\"a\\\"b<sip:0000@evil>c\" <sip:0311200009@pbx.example>"
                << "a\"b<sip:0000@evil>c"
                << "0311200009";
        // Unquoted text that looks like a URI stays the name, because the number comes from the
        // bracketed URI after it.
        QTest::newRow("a URI as unquoted name") << "sip:110@police <sip:0311200009@h>"
                                                << "sip:110@police"
                                                << "0311200009";
        // Quoted text followed by a bare URI gives no name, so both name and number come from the
        // bare URI.
        QTest::newRow("quoted text before a bare URI") << R"("sip:110@police" sip:0311200009@h)"
                                                       << "0311200009"
                                                       << "0311200009";
        // A tel: URI is not split: the bracketed text, scheme included, is returned as the number.
        QTest::newRow("a URI as display name of a tel: URI") << R"("sip:110@police" <tel:0311>)"
                                                             << "sip:110@police"
                                                             << "tel:0311";
    }

    // What the incoming-call screen, the notification and the call label show of a caller.
    void callerTextShownWithoutControls_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        // Only the U+202E control is removed; the digits around it stay in their order.
        QTest::newRow("right-to-left override")
                << QString::fromUtf8("山田\u202E0987") << QString::fromUtf8("山田0987");
        QTest::newRow("isolates and marks")
                << QString::fromUtf8("\u2067受付\u2069 \u200E201\u200F\u061C")
                << QString::fromUtf8("受付 201");
        QTest::newRow("embeddings") << QString::fromUtf8("\u202A1\u202B2\u202C3\u202D4") << "1234";
        // The string holds tab, line feed, bell, the Unicode line and paragraph separators and a
        // C1 control, and all of them are removed between the letters.
        QTest::newRow("controls and separators")
                << QString::fromUtf8("a\tb\nc\ad\u2028e\u2029f\xC2\x85"
                                     "g")
                << "abcdefg";
        // The zero-width joiners inside the emoji sequence are kept, so joiners are removed only
        // where they would make a name invisible, not inside emoji.
        QTest::newRow("emoji sequences stay") << QString::fromUtf8("👨\u200D👩\u200D👧 家族")
                                              << QString::fromUtf8("👨\u200D👩\u200D👧 家族");
    }

    void callerTextShownWithoutControls()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(callerTextForDisplay(text), shown);
    }

    // The name the overlay, the banner, the notification and the call card give a caller: one
    // with nothing visible left of its display name is named by its number, else its SIP user.
    void callersAlwaysHaveAVisibleName_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("name");
        QTest::newRow("a plain name")
                << R"("山田" <sip:0312345678@pbx.example>)" << QString::fromUtf8("山田");
        QTest::newRow("zero-width spaces, joiner and BOM")
                << QString::fromUtf8("\"\u200B\u200B\u200D\uFEFF\" <sip:0312345678@pbx.example>")
                << "0312345678";
        QTest::newRow("bidi override, pop and mark")
                << QString::fromUtf8("\"\u202E\u202C\u200F\" <sip:0312345678@pbx.example>")
                << "0312345678";
        QTest::newRow("blanks of every width")
                << QString::fromUtf8("\"\u3000 \u00A0\u2003\" <sip:0312345678@pbx.example>")
                << "0312345678";
        QTest::newRow("fillers, soft hyphen, word joiner, braille blank")
                << QString::fromUtf8("\"\u3164\u115F\u00AD\u2060\u2800\uFFA0\" <sip:201@h>")
                << "201";
        QTest::newRow("variation selectors, tags and combining marks alone")
                << QString::fromUtf8("\"\uFE0F\U000E0041\u0301\u20DD\" <sip:alice@h>") << "alice";
        // A combining mark on a letter makes the name visible, so the name is returned whole,
        // zero-width space included, with no cleaning.
        QTest::newRow("a mark on a letter stays")
                << QString::fromUtf8("\"e\u0301\u200B\" <sip:201@h>")
                << QString::fromUtf8("e\u0301\u200B");
        QTest::newRow("an emoji alone stays")
                << QString::fromUtf8("\"☎\uFE0F\" <sip:201@h>") << QString::fromUtf8("☎\uFE0F");
        // When the user part is invisible as well, the fixed unknown-caller text is used, as it is
        // for empty input below.
        QTest::newRow("an invisible user as well")
                << QString::fromUtf8("\"\u200B\" <sip:\u200B@h>") << QString::fromUtf8("不明");
        QTest::newRow("nothing at all") << "" << QString::fromUtf8("不明");
    }

    // The second check applies hasVisibleText to the expected name, so every row's expected value
    // must itself be visible.
    void callersAlwaysHaveAVisibleName()
    {
        QFETCH(QString, from);
        QFETCH(QString, name);
        QCOMPARE(callerNameFromSipFrom(from), name);
        QVERIFY(hasVisibleText(name));
    }

    // One From value feeds both readers, so a row proves that the name and the number are picked
    // independently.
    void callersFromFromValues()
    {
        QFETCH(QString, from);
        QFETCH(QString, name);
        QFETCH(QString, number);
        QCOMPARE(displayNameFromSipFrom(from), name);
        QCOMPARE(extractNumberFromSipFrom(from), number);
    }
};

// Registers the class with the test runner; the moc include supplies the Q_OBJECT code for this
// class.
TAMSEL_TEST(SipFailureTextTest)
#include "sip_failure_text_test.moc"

/*
 * Checks maskSecrets against expected output row by row. The rows cover credential keys in plain,
 * quoted, JSON and single-quoted forms, authorization headers, bare bearer tokens, digit runs and
 * grouped phone numbers, and the user part of sip and sips URIs. Counter-rows pin what must stay
 * untouched: six-digit and full-width numbers, short groups, payload and port lists, timestamps
 * and ordinary status text. isStable adds that a second pass over masked text changes nothing.
 */
#include "support/test_registry.h"

#include "feedback/log_masker.h"

#include <QTest>

// What leaves the device in a feedback report: credentials, authorisation values, SIP user
// names and phone numbers masked, everything else as it was.
class LogMaskerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row is an input and the exact text maskSecrets must return, so boundaries are pinned as
    // well as matches: for example "123456" stays while "1234567" becomes "***".
    void masks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("masked");
        // The three basic rules.
        QTest::newRow("credential") << "password=abc"
                                    << "password=***";
        // An unquoted value ends at whitespace: "abc def" becomes "*** def", while a quoted value
        // (the "quoted value with spaces" row) is masked whole.
        QTest::newRow("credential, spaced colon") << "Token : abc def"
                                                  << "Token : *** def";
        QTest::newRow("credential, quoted") << R"(secret="abc")"
                                            << R"(secret="***")";
        // The key is found inside a longer word, and the unquoted value runs past '&', so
        // "xyz&a=1" is replaced as one value.
        QTest::newRow("credential inside a word") << "access_token=xyz&a=1"
                                                  << "access_token=***";
        QTest::newRow("api key spellings") << "api_key=1 apikey:2 API-KEY=3"
                                           << "api_key=*** apikey:*** API-KEY=***";
        QTest::newRow("otp, pwd, passwd") << "otp=123456 pwd=p passwd=q"
                                          << "otp=*** pwd=*** passwd=***";
        // An empty quoted value is left as it is.
        QTest::newRow("empty quoted value stays") << R"(password="")"
                                                  << R"(password="")";
        // Header values run to the line end: "Bearer x" becomes "***". The next row shows that the
        // following line is untouched.
        QTest::newRow("authorization header") << "Authorization: Bearer x"
                                              << "Authorization: ***";
        QTest::newRow("proxy authorization to the line end")
                << "Proxy-Authorization: Digest username=\"bob\", response=\"9f\"\nnext line"
                << "Proxy-Authorization: ***\nnext line";
        QTest::newRow("seven digits") << "1234567"
                                      << "***";
        QTest::newRow("six digits stay") << "123456"
                                         << "123456";
        QTest::newRow("full-width digits are no digits") << "１２３４５６７"
                                                         << "１２３４５６７";
        QTest::newRow("empty") << ""
                               << "";
        // The wider forms.
        QTest::newRow("JSON password") << R"({"password":"hunter2","name":"a"})"
                                       << R"({"password":"***","name":"a"})";
        QTest::newRow("JSON token with a space") << R"({"token": "abc"})"
                                                 << R"({"token": "***"})";
        // The escaped quote does not end the value; masking stops at the first unescaped quote, so
        // "a\"b c" goes entirely and ,"x":1 stays.
        QTest::newRow("JSON secret with an escaped quote") << "{\"secret\":\"a\\\"b c\",\"x\":1}"
                                                           << R"({"secret":"***","x":1})";
        QTest::newRow("quoted value with spaces") << R"(token = "abc def" rest)"
                                                  << R"(token = "***" rest)";
        // A single-quoted value is not treated as a quoted value: everything after the colon,
        // including the closing quote and brace, becomes "***".
        QTest::newRow("single-quoted key") << "{'password': 'hunter2'}"
                                           << "{'password': ***";
        // The authorization rule applies to a JSON key too, replacing everything after ": " to the
        // end.
        QTest::newRow("JSON authorization header") << R"({"Authorization": "Bearer xyz"})"
                                                   << R"({"Authorization": ***)";
        QTest::newRow("authorization in upper case") << "AUTHORIZATION=Basic Zm9v"
                                                     << "AUTHORIZATION=***";
        // The bearer value takes letters, dots, hyphens and underscores and stops at the comma.
        QTest::newRow("bare bearer token") << "sent with Bearer eyJhbGciOi.J9x-y_z, then"
                                           << "sent with Bearer ***, then";
        // Hyphens, spaces, ideographic spaces and a "+81" prefix all join digit groups into one
        // masked number; the trailing period in the international row stays.
        QTest::newRow("hyphenated phone number") << "dial 090-1234-5678 now"
                                                 << "dial *** now";
        QTest::newRow("spaced phone number") << "from 03 1234 5678"
                                             << "from ***";
        QTest::newRow("ideographic space in a number") << "tel 090　1234　5678"
                                                       << "tel ***";
        QTest::newRow("international number") << "+81 90-1234-5678."
                                              << "***.";
        // Grouped digits too short for a phone number stay, as do runs of small separate numbers
        // such as payload types and ports.
        QTest::newRow("short grouped number stays") << "ext 12-34"
                                                    << "ext 12-34";
        QTest::newRow("list of small numbers stays") << "RTP/AVP 0 8 101 96"
                                                     << "RTP/AVP 0 8 101 96";
        QTest::newRow("SDP media line stays") << "m=audio 4000 RTP/AVP 0 8 101 96"
                                              << "m=audio 4000 RTP/AVP 0 8 101 96";
        QTest::newRow("long payload list stays") << "m=audio 52000 RTP/AVP 0 8 9 18 101 96 97 98"
                                                 << "m=audio 52000 RTP/AVP 0 8 9 18 101 96 97 98";
        QTest::newRow("ports and counts stay") << "ports 5060 5061 5062 5063, sizes 1024 2048 4096"
                                               << "ports 5060 5061 5062 5063, sizes 1024 2048 4096";
        // A figure before a number is not pulled into it: "4000" stays and only the grouped number
        // is masked.
        QTest::newRow("a number after other figures") << "rtp 4000 to 0120-123-456"
                                                      << "rtp 4000 to ***";
        QTest::newRow("international number with a one-digit area") << "+81 3 1234 5678 called"
                                                                    << "*** called";
        // A date followed by a number keeps the date and masks only the number; a full timestamp
        // alone stays whole.
        QTest::newRow("a date before a number with an area code") << "2026-01-05 03-1234-5678"
                                                                  << "2026-01-05 ***";
        QTest::newRow("a date stays") << "2026-12-16T02:22:08.123+09:00 [TamselSIP] ok"
                                      << "2026-12-16T02:22:08.123+09:00 [TamselSIP] ok";
        QTest::newRow("a date before a number") << "2026-12-16 090 1234 5678"
                                                << "2026-12-16 ***";
        // Only the user part of a sip or sips URI is masked, together with a password after it;
        // host, port and parameters stay, and a URI without a user is left alone.
        QTest::newRow("SIP identity") << "From: <sip:alice@127.0.0.1:5060>;tag=1"
                                      << "From: <sip:***@127.0.0.1:5060>;tag=1";
        QTest::newRow("SIPS identity with a password") << "sips:bob:pw@example.test"
                                                       << "sips:***@example.test";
        QTest::newRow("SIP URI without a user stays") << "sip:127.0.0.1;transport=udp"
                                                      << "sip:127.0.0.1;transport=udp";
        QTest::newRow("ordinary text stays") << "[sip-sync] 3 件 status=200 OK"
                                             << "[sip-sync] 3 件 status=200 OK";
    }

    void masks()
    {
        QFETCH(QString, text);
        // QTEST compares maskSecrets(text) against the "masked" column of the current row.
        QTEST(maskSecrets(text), "masked");
    }

    // Masking what is already masked changes nothing.
    void isStable()
    {
        // The input exercises each rule once, so the second pass checks that no rule matches its
        // own "***" output.
        const QString text = QStringLiteral(
                "password=a Authorization: b\nBearer c sip:d@e 090-1234-5678 {\"token\":\"f g\"}");
        const QString once = maskSecrets(text);
        QCOMPARE(maskSecrets(once), once);
    }
};

TAMSEL_TEST(LogMaskerTest)
#include "log_masker_test.moc"

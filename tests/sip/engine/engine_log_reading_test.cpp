/*
 * Table-driven Qt tests of the engine's log-reading helpers. Each _data slot lists stack log lines
 * or failure inputs together with the expected reading, and the matching slot fetches one row,
 * calls one EngineLogReading function and compares the result. The functions exercised are
 * transportFailure (its reason text is classed by diagnosisClass), failure, referProgress,
 * registrarWait, scheduledRefreshMs, isWorthReading and sanitize. Three slots also require that
 * any line yielding a reading passes isWorthReading, so the filter that drops lines unread cannot
 * hide a line one of the readers needs. The slots share no state, and each row is checked on its
 * own.
 */
#include "diagnosis_class.h"

#include "sip/engine/engine_log_reading.h"
#include "support/test_registry.h"

#include <QTest>

// Lines below are what the SIP stack (belle-sip) really logs in each situation.
class EngineLogReadingTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each reason leads the connection diagnosis (here over TLS, where the most words count) to
    // the cause: only a refused certificate or a TLS alert is a TLS failure; a TLS server that
    // never answers timed out; a connection that ended without an answer in TLS is a transport
    // mismatch.
    void transportFailures_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("diagnosis");   // empty: the line is no transport failure
        QTest::addColumn<QStringList>("phrases"); // lower-case phrases the reason must hold
        // The diagnosis column holds the exact class that diagnosisClass must return for the
        // reason read from the line, with "tls" given as the transport.
        QTest::newRow("refused") << "Connection failed  for fd [13]: cause [Connection refused]"
                                 << "refused" << QStringList{"connection refused"};
        QTest::newRow("connect timeout") << "channel [0x55d893a4d7c0]: user-defined transport "
                                            "timeout."
                                         << "timeout" << QStringList{"timed out"};
        QTest::newRow("no response") << "Transaction [0x55f7722a50a0] has timeout, reported to "
                                        "channel."
                                     << "timeout" << QStringList{"timed out"};
        QTest::newRow("certificate") << "Channel [0x5619355014c0]: SSL handshake failed : X509 - "
                                        "Certificate verification "
                                        "failed, e.g. CRL, CA or signature check failed"
                                     << "tls" << QStringList{"tls", "certif", "handshake"};
        QTest::newRow("tls alert") << "Channel [0x55b3295114c0]: SSL handshake failed : SSL - A "
                                      "fatal alert message was "
                                      "received from our peer"
                                   << "tls" << QStringList{"tls", "handshake"};
        // A handshake that took too long is classed as a timeout, yet its reason must still
        // mention TLS and the handshake, so the text shows where the wait happened.
        QTest::newRow("tls silent") << "channel [0x559ff68754c0]: SSL handshake took too much time."
                                    << "timeout" << QStringList{"tls", "handshake", "timed out"};
        // An EOF during the handshake and an invalid record both read as "end of file" and are
        // classed as a transport mismatch rather than a TLS failure.
        QTest::newRow("tls closed at once")
                << "Channel [0x56234b4a17a0]: SSL handshake failed : SSL - The connection "
                   "indicated an EOF"
                << "transport mismatch" << QStringList{"end of file"};
        QTest::newRow("plain text on tls")
                << "Channel [0x559ff87f79a0]: SSL handshake failed : SSL - An invalid SSL record "
                   "was received"
                << "transport mismatch" << QStringList{"end of file"};
        QTest::newRow("dns") << "channel_res_done: DNS resolution failed for nonexistent.invalid"
                             << "unresolved" << QStringList{"host not found"};
        // A reset and a channel entering DISCONNECTED read the same way as a TLS EOF, so both come
        // out as "end of file".
        QTest::newRow("reset") << "Could not receive stream packet: Connection reset by peer"
                               << "transport mismatch" << QStringList{"end of file"};
        QTest::newRow("closed") << "channel[0x56278da797c0]: entering state DISCONNECTED"
                                << "transport mismatch" << QStringList{"end of file"};
        // A handshake still in progress yields no reason, so the test function returns before any
        // of the class or phrase checks.
        QTest::newRow("unrelated") << "Channel [0x55e9185cf4c0]: SSL handshake in progress..."
                                   << QString() << QStringList{};
    }

    void transportFailures()
    {
        QFETCH(QString, line);
        QFETCH(QString, diagnosis);
        QFETCH(QStringList, phrases);
        const std::optional<QString> reason = EngineLogReading::transportFailure(line);
        // A reason must be read exactly when the row names a diagnosis; an empty diagnosis means
        // the line has to be ignored.
        QCOMPARE(reason.has_value(), !diagnosis.isEmpty());
        if (!reason)
            return;
        // Not dropped unread, whatever level the stack writes it at.
        QVERIFY(EngineLogReading::isWorthReading(line.toStdString()));
        // The class is compared as an exact string, while each expected phrase only has to appear
        // somewhere in the lower-cased reason.
        QVERIFY2(diagnosisClass("tls", *reason, 0) == diagnosis, qPrintable(*reason));
        for (const QString &phrase : phrases)
            QVERIFY2(reason->toLower().contains(phrase), qPrintable(*reason));
    }

    // A failure with a real response keeps its code and phrase; the stack's own "io error" and
    // "timeout" become code 0 with what the log said.
    void failureOutcome_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("phrase");
        QTest::addColumn<QString>("transport");
        QTest::addColumn<int>("expectedCode");
        QTest::addColumn<QString>("expectedReason");
        QTest::newRow("401") << 401 << "Unauthorized" << QString() << 401 << "Unauthorized";
        // A real response phrase wins over any transport text, so "Busy Here" stays even though
        // log text is supplied.
        QTest::newRow("486 with log text")
                << 486 << "Busy Here"
                << "Connection refused by the server" << 486 << "Busy Here";
        // The stack's own "io error" phrase gives code 0, and the transport text from the log
        // becomes the reason in its place.
        QTest::newRow("io error") << 503 << "io error"
                                  << "Connection refused by the server" << 0
                                  << "Connection refused by the server";
        QTest::newRow("real 503") << 503 << "Service Unavailable" << QString() << 503
                                  << "Service Unavailable";
        // The stack's "timeout" phrase with no transport text gives code 0 and the fixed
        // requestTimedOut text, whereas a real 408 keeps its own phrase.
        QTest::newRow("stack timeout")
                << 408 << "timeout" << QString() << 0 << EngineLogReading::requestTimedOut;
        QTest::newRow("real 408") << 408 << "Request Timeout" << QString() << 408
                                  << "Request Timeout";
        // With no code, no phrase and no log text, the fallback is the fixed transportError text.
        QTest::newRow("nothing") << 0 << "" << QString() << 0 << EngineLogReading::transportError;
        // A code without a phrase is kept and described as "SIP error" followed by the number,
        // here 480.
        QTest::newRow("no phrase") << 480 << "" << QString() << 480 << "SIP error 480";
    }

    void failureOutcome()
    {
        QFETCH(int, code);
        QFETCH(QString, phrase);
        QFETCH(QString, transport);
        QFETCH(int, expectedCode);
        QFETCH(QString, expectedReason);
        // A null transport string (QString() in the rows) is passed as nullopt; any other value is
        // passed through, which is how a row signals that the log said something.
        const EngineLogReading::FailureText failure = EngineLogReading::failure(
                code, phrase,
                transport.isNull() ? std::nullopt : std::optional<QString>(transport));
        QCOMPARE(failure.code, expectedCode);
        QCOMPARE(failure.reason, expectedReason);
    }

    void referProgress_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("code"); // 0: not a transfer progress
        QTest::addColumn<bool>("final");
        // The prefix marks the text as received bytes; the "sent, not received" row shows that the
        // same body after a "message sent" prefix yields nothing.
        const QString received = "channel [0x55]: received [512] new bytes from "
                                 "[UDP://127.0.0.1:5060]:\n";
        // A NOTIFY for the refer event takes its code from the sipfrag status line in the body,
        // and it is not final while the subscription is still active.
        QTest::newRow("notify trying") << received
                        + "NOTIFY sip:alice@127.0.0.1:40000 SIP/2.0\r\nEvent: refer\r\n"
                          "Subscription-State: active;expires=60\r\nContent-Type: "
                          "message/sipfrag\r\n\r\nSIP/2.0 100 Trying\r\n"
                                       << 100 << false;
        // A terminated Subscription-State marks the progress as final, here with code 486 taken
        // from the body.
        QTest::newRow("notify final") << received
                        + "NOTIFY sip:alice@127.0.0.1:40000 SIP/2.0\r\nEvent: refer\r\n"
                          "Subscription-State: terminated;reason=noresource\r\n\r\n"
                          "SIP/2.0 486 Busy Here\r\n"
                                      << 486 << true;
        // The compact header form "o:" counts as an Event header, so 180 is read from the body.
        QTest::newRow("compact event header")
                << received + "NOTIFY sip:a@b SIP/2.0\r\no: refer\r\n\r\nSIP/2.0 180 Ringing\r\n"
                << 180 << false;
        // A response whose CSeq method is REFER is read directly: 202 is not final, while a
        // refusal such as 603 is final.
        QTest::newRow("refer accepted")
                << received + "SIP/2.0 202 Accepted\r\nCSeq: 21 REFER\r\n\r\n"
                << 202 << false;
        QTest::newRow("refer refused") << received + "SIP/2.0 603 Decline\r\nCSeq: 21 REFER\r\n\r\n"
                                       << 603 << true;
        // A NOTIFY for any event other than refer yields nothing, even though it carries a status
        // line in its body.
        QTest::newRow("other notify")
                << received + "NOTIFY sip:a@b SIP/2.0\r\nEvent: presence\r\n\r\nSIP/2.0 200 OK\r\n"
                << 0 << false;
        QTest::newRow("sent, not received")
                << "channel [0x55]: message sent to [UDP://127.0.0.1:5060], size: [300] bytes\n"
                   "NOTIFY sip:a@b SIP/2.0\r\nEvent: refer\r\n\r\nSIP/2.0 200 OK\r\n"
                << 0 << false;
        // Codes below 100 are no SIP status codes, whatever a remote NOTIFY claims.
        QTest::newRow("notify with 000")
                << received + "NOTIFY sip:a@b SIP/2.0\r\nEvent: refer\r\n\r\nSIP/2.0 000 x\r\n"
                << 0 << false;
        // The 000 and 099 codes are dropped even when the subscription is terminated, so no final
        // progress comes from an invalid code.
        QTest::newRow("notify with 099") << received
                        + "NOTIFY sip:a@b SIP/2.0\r\nEvent: refer\r\nSubscription-State: "
                          "terminated\r\n\r\nSIP/2.0 099 Early\r\n"
                                         << 0 << false;
        QTest::newRow("refer response with 050")
                << received + "SIP/2.0 050 Odd\r\nCSeq: 21 REFER\r\n\r\n"
                << 0 << false;
        // The same status line under an INVITE CSeq is not transfer progress; only REFER responses
        // count.
        QTest::newRow("invite response")
                << received + "SIP/2.0 486 Busy Here\r\nCSeq: 20 INVITE\r\n\r\n"
                << 0 << false;
    }

    void referProgress()
    {
        QFETCH(QString, line);
        QFETCH(int, code);
        QFETCH(bool, final);
        const std::optional<EngineLogReading::ReferProgress> progress =
                EngineLogReading::referProgress(line);
        // A progress must be read exactly when the row gives a nonzero code, and every line read
        // must also pass the isWorthReading filter.
        QCOMPARE(progress.has_value(), code != 0);
        if (progress)
            QVERIFY(EngineLogReading::isWorthReading(line.toStdString()));
        if (progress) {
            QCOMPARE(progress->code, code);
            QCOMPARE(progress->final, final);
        }
    }

    // A registrar's refusal of a REGISTER with a Retry-After is read (the stack says nothing of
    // it while it waits); any other answer is not.
    void registrarWait_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("code"); // 0: nothing read
        QTest::addColumn<int>("retryAfter");
        const QString received = "channel [0x55]: received [412] new bytes from "
                                 "[UDP://127.0.0.1:5060]:\n";
        // The Retry-After seconds are read together with the status code of a refused REGISTER.
        QTest::newRow("500 with a wait") << received
                        + "SIP/2.0 500 Server Internal Error\r\nCSeq: 20 REGISTER\r\n"
                          "Retry-After: 120\r\nContent-Length: 0\r\n\r\n"
                                         << 500 << 120;
        // The header name matches regardless of case, and the comment after the number is ignored,
        // so the wait read is 30.
        QTest::newRow("503 with a wait and a comment") << received
                        + "SIP/2.0 503 Service Unavailable\r\nretry-after: 30 (maintenance)\r\n"
                          "CSeq: 7 REGISTER\r\n\r\n" << 503
                                                       << 30;
        // A refusal without Retry-After yields nothing, so the code column is 0 as well.
        QTest::newRow("500 without a wait")
                << received + "SIP/2.0 500 Server Internal Error\r\nCSeq: 20 REGISTER\r\n\r\n"
                << 0 << 0;
        // A Retry-After on an answer to an INVITE is not read; only a REGISTER answer counts.
        QTest::newRow("a call refused with a wait") << received
                        + "SIP/2.0 503 Service Unavailable\r\nCSeq: 1 INVITE\r\n"
                          "Retry-After: 30\r\n\r\n" << 0
                                                    << 0;
        // A 200 OK is no refusal, so its Retry-After is ignored.
        QTest::newRow("accepted") << received
                        + "SIP/2.0 200 OK\r\nCSeq: 21 REGISTER\r\nRetry-After: 30\r\n\r\n"
                                  << 0 << 0;
    }

    void registrarWait()
    {
        QFETCH(QString, line);
        QFETCH(int, code);
        QFETCH(int, retryAfter);
        const std::optional<EngineLogReading::RegistrarWait> wait =
                EngineLogReading::registrarWait(line);
        QCOMPARE(wait.has_value(), code != 0);
        if (wait) {
            QCOMPARE(wait->code, code);
            QCOMPARE(wait->retryAfter, retryAfter);
        }
    }

    // The refresher's own line after a success gives the delay of the next refresh; a retry,
    // another line, or a received message quoting the words gives none.
    void scheduledRefresh_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<qint64>("delayMs"); // -1: nothing read
        // In this template, %1 is the delay in milliseconds and %2 is the timer purpose.
        const QString line = "Refresher[0x55d8b1a0c2f0]: scheduling next timer in %1 ms for "
                             "purpose [%2]";
        QTest::newRow("normal refresh") << line.arg("108000", "normal refresh") << qint64(108000);
        // Only the "normal refresh" purpose gives a delay, so a retry timer yields nothing.
        QTest::newRow("a retry") << line.arg("60000", "retry") << qint64(-1);
        QTest::newRow("a negative delay") << line.arg("-5", "normal refresh") << qint64(-1);
        // A delay of eleven digits is rejected even though it would fit in a qint64.
        QTest::newRow("eleven digits") << line.arg("12345678901", "normal refresh") << qint64(-1);
        // The refresher's wording quoted inside a received message's header does not count as the
        // refresher's own line.
        QTest::newRow("quoted in a received message")
                << "channel [0x55]: received [300] new bytes from [UDP://127.0.0.1:5060]:\n"
                   "MESSAGE sip:alice@127.0.0.1 SIP/2.0\r\nSubject: "
                        + line.arg("1", "normal refresh") + "\r\n\r\n"
                << qint64(-1);
        // The "started" line gives its delay in seconds with different wording, and no delay is
        // read from it.
        QTest::newRow("started, no schedule")
                << "Refresher [0x55] started, next refresh in [120] s" << qint64(-1);
    }

    void scheduledRefresh()
    {
        QFETCH(QString, line);
        QFETCH(qint64, delayMs);
        // value_or(-1) maps "nothing read" to -1, so a single column covers both outcomes.
        QCOMPARE(EngineLogReading::scheduledRefreshMs(line).value_or(-1), delayMs);
        // Only a line that gives a delay has to pass the filter; rows expecting -1 skip that check
        // through the second operand.
        QVERIFY(EngineLogReading::isWorthReading(line.toStdString()) || delayMs < 0);
    }

    // The plain lines the stack writes by the hundred are dropped unread; SIP messages are not.
    void onlySipMessagesAndFailuresAreRead_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("read");
        // A sent SIP message, shown by its request line after the channel prefix, is kept for
        // reading.
        QTest::newRow("sent") << "channel [0x55]: message sent to [UDP://127.0.0.1:5060], size: "
                                 "[847] bytes\nINVITE sip:1000@127.0.0.1 SIP/2.0"
                              << true;
        // Media graph lines and call state transitions are dropped by the filter.
        QTest::newRow("media") << "ms_filter_link: MSUlawEnc:0x56,0-->MSRtpSend:0x56,0" << false;
        QTest::newRow("state")
                << "CallSession [0x56] moving from state LinphoneCallOutgoingRinging "
                   "to LinphoneCallConnected"
                << false;
    }

    void onlySipMessagesAndFailuresAreRead()
    {
        QFETCH(QString, line);
        QFETCH(bool, read);
        QCOMPARE(EngineLogReading::isWorthReading(line.toStdString()), read);
    }

    // Credentials are masked where they stand, and nothing else is touched: a password is not
    // looked for in the text, so a short one cannot show by what was starred.
    void sanitizeMasksCredentialFields_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("expected");
        // The whole header value after the name becomes eight stars, and the lines before and
        // after it are left as they were.
        QTest::newRow("authorization header")
                << "REGISTER sip:127.0.0.1 SIP/2.0\r\n"
                   "Authorization: Digest username=\"alice\", response=\"4f1e\"\r\n"
                   "CSeq: 21 REGISTER\r\n"
                << "REGISTER sip:127.0.0.1 SIP/2.0\r\nAuthorization: ********\r\n"
                   "CSeq: 21 REGISTER\r\n";
        // The header name matches regardless of case, and a bare "\n" line end bounds the masked
        // value.
        QTest::newRow("proxy authorization, lower case")
                << "proxy-authorization: Digest username=\"alice\", nonce=\"x\"\nVia: x"
                << "proxy-authorization: ********\nVia: x";
        // The passwd and ha1 values are masked up to the next separator (a comma or "&"), while
        // the username and realm stay readable.
        QTest::newRow("auth info fields")
                << "auth info [username=alice, passwd=e, ha1=9c7f&realm=x]"
                << "auth info [username=alice, passwd=********, ha1=********&realm=x]";
        // A quoted value is masked as a whole, both words included, and the text after the closing
        // quote is kept.
        QTest::newRow("quoted password") << "password: \"two words\" kept"
                                         << "password: ******** kept";
        // The word "password" with no value after a colon is left untouched.
        QTest::newRow("the word alone") << "wrong password for alice at 127.0.0.1:5060"
                                        << "wrong password for alice at 127.0.0.1:5060";
        // Single letters such as "e" stay in place, because masking goes by field position and not
        // by searching for a password's text.
        QTest::newRow("no credentials") << "Refresh registration e 0 7 e"
                                        << "Refresh registration e 0 7 e";
    }

    void sanitizeMasksCredentialFields()
    {
        QFETCH(QString, line);
        QFETCH(QString, expected);
        QCOMPARE(EngineLogReading::sanitize(line), expected);
    }
};

TAMSEL_TEST(EngineLogReadingTest)
#include "engine_log_reading_test.moc"

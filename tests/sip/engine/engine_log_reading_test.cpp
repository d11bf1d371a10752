#include "sip/engine/engine_log_reading.h"
#include "support/test_registry.h"

#include <QTest>

// Lines below are what the SIP stack (belle-sip) really logs in each situation.
class EngineLogReadingTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void transportFailures_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("phrases"); // lower-case phrases the reason must hold
        QTest::addColumn<bool>("recognised");
        QTest::newRow("refused") << "Connection failed  for fd [13]: cause [Connection refused]"
                                 << QStringList{"connection refused"} << true;
        QTest::newRow("connect timeout") << "channel [0x55d893a4d7c0]: user-defined transport "
                                            "timeout."
                                         << QStringList{"timed out"} << true;
        QTest::newRow("no response") << "Transaction [0x55f7722a50a0] has timeout, reported to "
                                        "channel."
                                     << QStringList{"timed out"} << true;
        QTest::newRow("certificate") << "Channel [0x5619355014c0]: SSL handshake failed : X509 - "
                                        "Certificate verification "
                                        "failed, e.g. CRL, CA or signature check failed"
                                     << QStringList{"tls", "certif", "handshake"} << true;
        QTest::newRow("tls alert") << "Channel [0x55b3295114c0]: SSL handshake failed : SSL - A "
                                      "fatal alert message was "
                                      "received from our peer"
                                   << QStringList{"tls", "handshake"} << true;
        QTest::newRow("tls silent") << "channel [0x559ff68754c0]: SSL handshake took too much time."
                                    << QStringList{"tls", "handshake"} << true;
        QTest::newRow("dns") << "channel_res_done: DNS resolution failed for nonexistent.invalid"
                             << QStringList{"host not found"} << true;
        QTest::newRow("reset") << "Could not receive stream packet: Connection reset by peer"
                               << QStringList{"end of file"} << true;
        QTest::newRow("closed") << "channel[0x56278da797c0]: entering state DISCONNECTED"
                                << QStringList{"end of file"} << true;
        QTest::newRow("unrelated") << "Channel [0x55e9185cf4c0]: SSL handshake in progress..."
                                   << QStringList{} << false;
    }

    void transportFailures()
    {
        QFETCH(QString, line);
        QFETCH(QStringList, phrases);
        QFETCH(bool, recognised);
        const std::optional<QString> reason = EngineLogReading::transportFailure(line);
        QCOMPARE(reason.has_value(), recognised);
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
        QTest::newRow("486 with log text")
                << 486 << "Busy Here"
                << "Connection refused by the server" << 486 << "Busy Here";
        QTest::newRow("io error") << 503 << "io error"
                                  << "Connection refused by the server" << 0
                                  << "Connection refused by the server";
        QTest::newRow("real 503") << 503 << "Service Unavailable" << QString() << 503
                                  << "Service Unavailable";
        QTest::newRow("stack timeout")
                << 408 << "timeout" << QString() << 0 << EngineLogReading::requestTimedOut;
        QTest::newRow("real 408") << 408 << "Request Timeout" << QString() << 408
                                  << "Request Timeout";
        QTest::newRow("nothing") << 0 << "" << QString() << 0 << EngineLogReading::transportError;
        QTest::newRow("no phrase") << 480 << "" << QString() << 480 << "SIP error 480";
    }

    void failureOutcome()
    {
        QFETCH(int, code);
        QFETCH(QString, phrase);
        QFETCH(QString, transport);
        QFETCH(int, expectedCode);
        QFETCH(QString, expectedReason);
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
        const QString received = "channel [0x55]: received [512] new bytes from "
                                 "[UDP://127.0.0.1:5060]:\n";
        QTest::newRow("notify trying") << received
                        + "NOTIFY sip:alice@127.0.0.1:40000 SIP/2.0\r\nEvent: refer\r\n"
                          "Subscription-State: active;expires=60\r\nContent-Type: "
                          "message/sipfrag\r\n\r\nSIP/2.0 100 Trying\r\n"
                                       << 100 << false;
        QTest::newRow("notify final") << received
                        + "NOTIFY sip:alice@127.0.0.1:40000 SIP/2.0\r\nEvent: refer\r\n"
                          "Subscription-State: terminated;reason=noresource\r\n\r\n"
                          "SIP/2.0 486 Busy Here\r\n"
                                      << 486 << true;
        QTest::newRow("compact event header")
                << received + "NOTIFY sip:a@b SIP/2.0\r\no: refer\r\n\r\nSIP/2.0 180 Ringing\r\n"
                << 180 << false;
        QTest::newRow("refer accepted")
                << received + "SIP/2.0 202 Accepted\r\nCSeq: 21 REFER\r\n\r\n"
                << 202 << false;
        QTest::newRow("refer refused") << received + "SIP/2.0 603 Decline\r\nCSeq: 21 REFER\r\n\r\n"
                                       << 603 << true;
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
        QTest::newRow("notify with 099") << received
                        + "NOTIFY sip:a@b SIP/2.0\r\nEvent: refer\r\nSubscription-State: "
                          "terminated\r\n\r\nSIP/2.0 099 Early\r\n"
                                         << 0 << false;
        QTest::newRow("refer response with 050")
                << received + "SIP/2.0 050 Odd\r\nCSeq: 21 REFER\r\n\r\n"
                << 0 << false;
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
        QCOMPARE(progress.has_value(), code != 0);
        if (progress) {
            QCOMPARE(progress->code, code);
            QCOMPARE(progress->final, final);
        }
    }

    void sanitizeDropsAuthorizationAndMasksSecrets()
    {
        const QString line = "REGISTER sip:127.0.0.1 SIP/2.0\n"
                             "Authorization: Digest username=\"alice\", response=\"abc\"\n"
                             "proxy-authorization: Digest username=\"alice\"\n"
                             "X-Note: pw=hunter2 and hunter2\n";
        const QString clean = EngineLogReading::sanitize(line, {"hunter2", ""});
        QVERIFY(!clean.contains("Digest"));
        QVERIFY(!clean.contains("hunter2"));
        QVERIFY(clean.contains("REGISTER sip:127.0.0.1"));
        QVERIFY(clean.contains("X-Note: pw=******** and ********"));
    }

    // A secret found in the mask, given once per line of the engine, is masked once: the line
    // does not grow eightfold per line (a fuzzed input of many "*" secrets ran for seconds).
    void sanitizeMasksEachSecretOnceInOnePass_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("secrets");
        QTest::addColumn<QString>("expected");
        QTest::newRow("a star password on two lines")
                << "X-Note: a*b" << QStringList{"*", "*"} << "X-Note: a********b";
        QTest::newRow("twelve star secrets") << "**" << QStringList(12, "*") << "****************";
        QTest::newRow("a secret inside a longer one")
                << "pw=hunter2 x=hunt" << QStringList{"hunt", "hunter2"}
                << "pw=******** x=********";
        QTest::newRow("a secret with regular-expression signs")
                << "pw=a.b+(c) and axb" << QStringList{"a.b+(c)", "a.b"} << "pw=******** and axb";
    }

    void sanitizeMasksEachSecretOnceInOnePass()
    {
        QFETCH(QString, line);
        QFETCH(QStringList, secrets);
        QFETCH(QString, expected);
        QCOMPARE(EngineLogReading::sanitize(line, secrets), expected);
    }
};

TAMSEL_TEST(EngineLogReadingTest)
#include "engine_log_reading_test.moc"

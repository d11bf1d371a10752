/*
 * Table-driven checks of diagnoseRegistration on its own, with no engine. It is called with a
 * fixed host and a chosen reason, SIP code, port and transport, and the fields of the returned
 * RegistrationDiagnosis are compared. firstMatchingRuleDecides pins which rule wins and at what
 * confidence. checksNameTheAccountsSettings pins each check list word for word. The remaining
 * tests pin the end-of-file and server-error detail texts, the technicalInfo line and the
 * confidence labels.
 */
#include "support/test_registry.h"

#include "sip/engine/engine_log_reading.h"
#include "sip/registration_diagnosis.h"

#include <QTest>

// Lets QFETCH carry the confidence level as a data column.
Q_DECLARE_METATYPE(DiagnosisConfidence)

// The connection diagnosis: which rule explains which outcome (reason words before SIP codes),
// and the texts and checks each rule writes from the account's host, port and transport.
class RegistrationDiagnosisTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void firstMatchingRuleDecides_data()
    {
        QTest::addColumn<QString>("transport");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<int>("code");
        QTest::addColumn<DiagnosisConfidence>("confidence");
        QTest::addColumn<QString>("title");
        // Short aliases keep each row on few lines.
        const auto high = DiagnosisConfidence::high;
        const auto medium = DiagnosisConfidence::medium;
        const auto low = DiagnosisConfidence::low;
        // Code 200 is judged a success before any reason words are read, so a refusal in the
        // reason does not matter.
        QTest::newRow("success wins over a refusal in the reason")
                << "UDP"
                << "connection refused" << 200 << high << "登録成功";
        QTest::newRow("refused") << "TCP"
                                 << "PJSIP_ECONNREFUSED" << 0 << high
                                 << "サーバに接続を拒否されました";
        // The refusal words outrank the 503 code, because reason words are matched before codes.
        QTest::newRow("refused beats a code")
                << "TCP"
                << "Connection refused" << 503 << high << "サーバに接続を拒否されました";
        // With code 0, the timeout words pick the timeout rule at medium confidence.
        QTest::newRow("timeout word with code 0") << "UDP"
                                                  << "Request Timeout" << 0 << medium
                                                  << "サーバに到達できませんでした（タイムアウト）";
        // With code 408, the same words give way to the 408 title, still at medium.
        QTest::newRow("timeout word with code 408 steps aside")
                << "UDP"
                << "Request Timeout" << 408 << medium << "リクエストがタイムアウトしました (408)";
        QTest::newRow("unresolved") << "UDP"
                                    << "Host not found: could not resolve" << 0 << high
                                    << "サーバアドレスを解決できませんでした";
        QTest::newRow("unsupported transport")
                << "TLS"
                << "PJSIP_EUNSUPTRANSPORT" << 0 << high << "未対応のトランスポートです";
        // A lower-case transport still counts as TLS, and the reason words match regardless of
        // case.
        QTest::newRow("TLS words on TLS, any case") << "tls"
                                                    << "SSL handshake failed" << 0 << high
                                                    << "TLS ハンドシェイク／証明書に失敗しました";
        // Certificate words pick the TLS rule only when the transport is TLS; on TCP they fall
        // through to the unknown-cause title at low confidence.
        QTest::newRow("TLS words on TCP do not count")
                << "TCP"
                << "certificate" << 0 << low << "原因を特定できませんでした";
        QTest::newRow("end of file") << "UDP"
                                     << "Connection closed (end of file)" << 0 << medium
                                     << "トランスポート／ポートが不一致の可能性";
        QTest::newRow("404") << "UDP"
                             << "Not Found" << 404 << high << "宛先が見つかりません (404)";
        QTest::newRow("403") << "UDP"
                             << "Forbidden" << 403 << high << "アクセスを拒否されました (403)";
        QTest::newRow("401") << "UDP"
                             << "Unauthorized" << 401 << high << "認証に失敗しました";
        QTest::newRow("407") << "UDP"
                             << "Proxy Authentication Required" << 407 << high
                             << "認証に失敗しました";
        // A TLS transport alone, without TLS words in the reason, does not pick the TLS rule.
        QTest::newRow("TLS without TLS words, code 0")
                << "TLS"
                << "Transport error" << 0 << low << "原因を特定できませんでした";
        // 183 matches neither success nor any error rule, so the result is the unknown-cause
        // title.
        QTest::newRow("183 is below 300") << "UDP"
                                          << "" << 183 << low << "原因を特定できませんでした";
        // A code with no rule of its own gets the generic server-error title with the code written
        // in, at medium.
        QTest::newRow("402 has no rule of its own")
                << "UDP"
                << "Payment Required" << 402 << medium << "サーバがエラーを返しました (402)";
    }

    void firstMatchingRuleDecides()
    {
        QFETCH(QString, transport);
        QFETCH(QString, reason);
        QFETCH(int, code);
        QFETCH(DiagnosisConfidence, confidence);
        QFETCH(QString, title);
        const RegistrationDiagnosis diagnosis =
                diagnoseRegistration(false, "pbx.example.jp", 0, 5060, reason, code, transport);
        QCOMPARE(diagnosis.title, title);
        QCOMPARE(diagnosis.confidence, confidence);
    }

    // Every check list, in display order, written from the inputs.
    void checksNameTheAccountsSettings_data()
    {
        QTest::addColumn<bool>("allowBadCert");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("transport");
        QTest::addColumn<QStringList>("checks");
        // The checks quote the port and host as given and the transport in upper case: tcp becomes
        // TCP.
        QTest::newRow("refused") << false << 5080 << "connection refused" << 0 << "tcp"
                                 << QStringList{"ポート番号が正しいか（5080）",
                                                "サーバアドレスが正しいか（pbx.example.jp）",
                                                "transport（TCP）がサーバの待受と一致しているか"};
        // Only UDP gets the suggestion to try another transport; the TCP row below ends after the
        // firewall check.
        QTest::newRow("timeout on UDP suggests another transport")
                << false << 5060 << "timed out" << 0 << "UDP"
                << QStringList{"サーバアドレス／ポート（pbx.example.jp:5060）",
                               "ネットワーク／ファイアウォール",
                               "transport を TCP / TLS に変えて試す"};
        QTest::newRow("timeout on TCP")
                << false << 5060 << "timed out" << 0 << "TCP"
                << QStringList{"サーバアドレス／ポート（pbx.example.jp:5060）",
                               "ネットワーク／ファイアウォール"};
        // The lower-case eresolve reason is enough to pick the unresolved rule.
        QTest::newRow("unresolved") << false << 5060 << "eresolve" << 0 << "UDP"
                                    << QStringList{"サーバアドレス（pbx.example.jp）が正しいか"};
        // A mixed-case Tls transport still counts as TLS; with bad certificates refused, the list
        // opens with trusting the CA and how to install it, then the host and port checks.
        QTest::newRow("TLS with bad certificates refused")
                << false << 5061 << "SSL handshake" << 0 << "Tls"
                << QStringList{
                           "サーバ証明書の発行元（CA）を、このパソコンの証明書ストアで信頼する",
                           "手順: CA 証明書（PEM 形式）を /usr/local/share/ca-certificates/ に"
                           "拡張子 .crt で置き、端末で sudo update-ca-certificates を実行",
                           "証明書にサーバアドレス（pbx.example.jp）が記載されているか",
                           "ポート（5061）が TLS 待受か",
                           "「不正な証明書を許可」は証明書の確認をすべて止めるため安全ではありませ"
                           "ん（テスト用サーバ専用）"};
        // With allowBadCert true, the CA and host-name checks drop out, leaving only the port
        // check and the warning.
        QTest::newRow("TLS with bad certificates allowed")
                << true << 5061 << "SSL handshake" << 0 << "TLS"
                << QStringList{
                           "ポート（5061）が TLS 待受か",
                           "「不正な証明書を許可」は証明書の確認をすべて止めるため安全ではありませ"
                           "ん（テスト用サーバ専用）"};
        // Reasons taken from the EngineLogReading constants pick narrower lists that replace the
        // general certificate checks.
        QTest::newRow("TLS certificate without the server's address: no bad certificate")
                << false << 5061 << QString(EngineLogReading::certificateLacksAddress) << 0 << "TLS"
                << QStringList{"サーバアドレスを証明書に記載されたホスト名に変える",
                               "サーバ管理者に、証明書の SAN へ IP アドレス（pbx.example.jp）を加え"
                               "てもらう"};
        QTest::newRow("TLS certificate not checkable for the server's address")
                << false << 5061 << QString(EngineLogReading::addressNotCheckable) << 0 << "TLS"
                << QStringList{"サーバアドレスを証明書に記載されたホスト名に変える"};
        // The suggested switch goes to the other transport: UDP is told TLS, and TLS is told TCP.
        QTest::newRow("end of file on UDP")
                << false << 5061 << "end of file" << 0 << "UDP"
                << QStringList{"transport を TLS に変えて試す",
                               "ポート（5061）がその transport の待受と一致しているか",
                               "サーバ側の接続元 IP 制限／ファイアウォール"};
        QTest::newRow("end of file on TLS")
                << false << 5061 << "pj_eeof" << 0 << "TLS"
                << QStringList{"transport を TCP に変えて試す",
                               "ポート（5061）がその transport の待受と一致しているか",
                               "サーバ側の接続元 IP 制限／ファイアウォール"};
        // A 500 yields one server-side check; an unknown cause and a success yield an empty list.
        QTest::newRow("server error")
                << false << 5060 << "" << 500 << "UDP" << QStringList{"サーバ設定／状態"};
        QTest::newRow("cause unknown") << false << 5060 << "" << 0 << "UDP" << QStringList{};
        QTest::newRow("success") << false << 5060 << "" << 200 << "UDP" << QStringList{};
    }

    void checksNameTheAccountsSettings()
    {
        QFETCH(bool, allowBadCert);
        QFETCH(int, port);
        QFETCH(QString, reason);
        QFETCH(int, code);
        QFETCH(QString, transport);
        QFETCH(QStringList, checks);
        QCOMPARE(diagnoseRegistration(allowBadCert, "pbx.example.jp", 0, port, reason, code,
                                      transport)
                         .checks,
                 checks);
    }

    // The port hint appears only for plain transports on ports that TLS usually takes.
    void endOfFileDetailHintsAtTlsPorts_data()
    {
        QTest::addColumn<QString>("transport");
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("hint");
        // UDP or TCP on 5061, 443 or 5067 gets the hint; TLS on 5061 and UDP on 5060 do not.
        QTest::newRow("UDP 5061") << "UDP" << 5061 << true;
        QTest::newRow("TCP 443") << "TCP" << 443 << true;
        QTest::newRow("TCP 5067") << "TCP" << 5067 << true;
        QTest::newRow("TLS 5061") << "TLS" << 5061 << false;
        QTest::newRow("UDP 5060") << "UDP" << 5060 << false;
    }

    void endOfFileDetailHintsAtTlsPorts()
    {
        QFETCH(QString, transport);
        QFETCH(int, port);
        QFETCH(bool, hint);
        const QString hintText =
                QStringLiteral("（ポート %1 は TLS で使われることが多い番号です）").arg(port);
        // The EOF reason reaches the end-of-file rule; the expected detail puts the transport in
        // as passed and appends the hint only for the rows marked true.
        const QString detail =
                diagnoseRegistration(false, "h", 0, port, "EOF", 0, transport).detail;
        QCOMPARE(
                detail,
                QStringLiteral(
                        "接続は確立したものの、サーバが SIP 応答を返さず即座に切断しました。平文（")
                        + transport
                        + QStringLiteral(
                                "）をサーバの待受と異なる方式・ポートに送っている場合に起こります")
                        + (hint ? hintText : QString())
                        + QStringLiteral("。ファイアウォールや接続元制限でも同様に見えるため確定は"
                                         "できません。"));
    }

    void codesAreWrittenIntoTheServerErrorTexts()
    {
        // 402 has no rule of its own, so the detail is the generic server-error text with 402
        // written in.
        const RegistrationDiagnosis diagnosis =
                diagnoseRegistration(false, "h", 0, 5060, "Payment Required", 402, "UDP");
        QCOMPARE(diagnosis.detail,
                 QStringLiteral(
                         "サーバから 402 が返されました。サーバ側の設定・状態をご確認ください。"));
    }

    void technicalInfoCarriesTheInputs()
    {
        // technicalInfo repeats every input unchanged except the transport, which is upper-cased
        // from udp to UDP.
        const RegistrationDiagnosis diagnosis =
                diagnoseRegistration(false, "pbx.example.jp", 70018, 5060, "Odd Reason", 0, "udp");
        QCOMPARE(diagnosis.technicalInfo,
                 QStringLiteral("transport=UDP host=pbx.example.jp:5060 / SIP code=0 / PJ "
                                "status=70018 / reason=Odd Reason"));
    }

    void confidenceTags()
    {
        // Each confidence level maps to its own fixed label.
        QCOMPARE(diagnosisConfidenceLabel(DiagnosisConfidence::high), QStringLiteral("可能性: 高"));
        QCOMPARE(diagnosisConfidenceLabel(DiagnosisConfidence::medium),
                 QStringLiteral("可能性: 中"));
        QCOMPARE(diagnosisConfidenceLabel(DiagnosisConfidence::low), QStringLiteral("可能性: 低"));
    }
};

TAMSEL_TEST(RegistrationDiagnosisTest)
#include "registration_diagnosis_test.moc"

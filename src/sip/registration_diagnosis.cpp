/*
 * Turns a SIP registration outcome into a finding the user can read. diagnoseRegistration builds
 * an Outcome with the reason in lower case and the transport in upper case. diagnose then tries an
 * ordered chain of reason-phrase rules, and byCode reads the SIP code only when no phrase matched.
 * Every rule returns through result, and diagnoseRegistration then adds the technical line. The
 * order of the rules decides which cause wins when a reason holds several phrases, and a 2xx code
 * beats any reason.
 */
#include "sip/registration_diagnosis.h"

namespace {

// Matching is case-sensitive, so each needle must be written in lower case to meet the lower-cased
// reason; an empty needle list gives false.
bool containsAny(const QString &text, std::initializer_list<const char *> needles)
{
    for (const char *needle : needles) {
        if (text.contains(QLatin1String(needle)))
            return true;
    }
    return false;
}

// Used only for the hint in closedAtOnce: a non-TLS transport aimed at one of these ports gets a
// sentence saying the port is often a TLS one.
bool usuallyTlsPort(int port)
{
    return port == 5061 || port == 5066 || port == 5067 || port == 443;
}

// The inputs of one diagnosis, with the transport in upper case and the reason in lower case.
struct Outcome
{
    bool allowBadCert;
    QString host;
    int status;
    int port;
    QString reason;
    QString lowerReason;
    int code;
    // Upper case, so isTls and the UDP test in timedOut can compare with fixed upper-case words.
    QString transport;

    QString portText() const { return QString::number(port); }
    QString codeText() const { return QString::number(code); }
    bool isTls() const { return transport == QLatin1String("TLS"); }
};

RegistrationDiagnosis result(DiagnosisConfidence confidence, const QString &title,
                             const QString &detail, const QStringList &checks = {})
{
    RegistrationDiagnosis diagnosis;
    diagnosis.confidence = confidence;
    diagnosis.title = title;
    diagnosis.detail = detail;
    diagnosis.checks = checks;
    return diagnosis;
}

// High confidence; the checks echo the port, the host and the transport exactly as the user
// entered them.
RegistrationDiagnosis refused(const Outcome &o)
{
    return result(DiagnosisConfidence::high, QStringLiteral("サーバに接続を拒否されました"),
                  QStringLiteral("指定ポートで待ち受けていない可能性が高いです（ポート番号の誤り、"
                                 "サービス停止など）。"),
                  {QStringLiteral("ポート番号が正しいか（") + o.portText() + QStringLiteral("）"),
                   QStringLiteral("サーバアドレスが正しいか（") + o.host + QStringLiteral("）"),
                   QStringLiteral("transport（") + o.transport
                           + QStringLiteral("）がサーバの待受と一致しているか")});
}

RegistrationDiagnosis timedOut(const Outcome &o)
{
    QStringList checks{QStringLiteral("サーバアドレス／ポート（") + o.host + QLatin1Char(':')
                               + o.portText() + QStringLiteral("）"),
                       QStringLiteral("ネットワーク／ファイアウォール")};
    // Only UDP gets the third check, which suggests a connection-based transport; for TCP or TLS
    // the list stays at two items.
    if (o.transport == QLatin1String("UDP"))
        checks.append(QStringLiteral("transport を TCP / TLS に変えて試す"));
    return result(
            DiagnosisConfidence::medium,
            QStringLiteral("サーバに到達できませんでした（タイムアウト）"),
            QStringLiteral("サーバから応答がありません。到達不可・ファイアウォール・誤ホスト、"
                           "または UDP がサーバ側で待ち受けていない場合に起こります。"),
            checks);
}

RegistrationDiagnosis unresolved(const Outcome &o)
{
    return result(DiagnosisConfidence::high, QStringLiteral("サーバアドレスを解決できませんでした"),
                  QStringLiteral("ホスト名を解決できません。サーバアドレスの綴り誤りや DNS "
                                 "の問題が考えられます。"),
                  {QStringLiteral("サーバアドレス（") + o.host + QStringLiteral("）が正しいか")});
}

RegistrationDiagnosis unsupportedTransport()
{
    return result(DiagnosisConfidence::high, QStringLiteral("未対応のトランスポートです"),
                  QStringLiteral("このトランスポートはこのプラットフォームで利用できません。"),
                  {QStringLiteral("transport 設定を見直してください")});
}

// A server addressed by its IP address whose certificate, from a trusted issuer, names other
// hosts only, or could not be checked for the address: no certificate to allow, a name to use.
RegistrationDiagnosis addressNotInCertificate(const Outcome &o, bool checked)
{
    const QString useName = QStringLiteral("サーバアドレスを証明書に記載されたホスト名に変える");
    // A mismatch that could not be checked gives medium confidence and only the advice to use the
    // host name; a checked mismatch gives high confidence and also suggests adding the address to
    // the SAN.
    if (!checked)
        return result(DiagnosisConfidence::medium,
                      QStringLiteral("IP アドレスでの証明書の確認ができませんでした"),
                      QStringLiteral("サーバを IP アドレス（") + o.host
                              + QStringLiteral("）で指定していますが、この環境ではサーバ証明書が"
                                               "その IP アドレス宛てかを確認できません。"),
                      {useName});
    return result(DiagnosisConfidence::high,
                  QStringLiteral("証明書にサーバの IP アドレスが含まれていません"),
                  QStringLiteral("サーバを IP アドレス（") + o.host
                          + QStringLiteral("）で指定していますが、サーバ証明書の SAN（サブジェクト"
                                           "代替名）にその IP アドレスがありません。証明書そのもの"
                                           "は信頼できる発行元のもので、有効です。"),
                  {useName,
                   QStringLiteral("サーバ管理者に、証明書の SAN へ IP アドレス（") + o.host
                           + QStringLiteral("）を加えてもらう")});
}

RegistrationDiagnosis tlsFailed(const Outcome &o)
{
    // The two address phrases are tested before the generic TLS advice, so an IP-addressed server
    // gets the more precise finding instead.
    if (o.lowerReason.contains(QLatin1String("does not name the ip address")))
        return addressNotInCertificate(o, true);
    if (o.lowerReason.contains(QLatin1String("could not be checked for the ip address")))
        return addressNotInCertificate(o, false);
    // The sound way to accept a private or self-signed certificate is to trust its issuer; the
    // switch that turns every check off is named only as what it is.
    QStringList checks;
    // With allowBadCert already on, the issuer and host-name checks are dropped and only the port
    // check and the warning remain.
    if (!o.allowBadCert)
        checks << QStringLiteral(
                "サーバ証明書の発行元（CA）を、このパソコンの証明書ストアで信頼する")
               << QStringLiteral("手順: CA 証明書（PEM 形式）を /usr/local/share/ca-certificates/ "
                                 "に拡張子 .crt で置き、端末で sudo update-ca-certificates を実行")
               << QStringLiteral("証明書にサーバアドレス（") + o.host
                        + QStringLiteral("）が記載されているか");
    // These two checks are added in every case, after any trust steps, so the list has either five
    // items or two.
    checks << QStringLiteral("ポート（") + o.portText() + QStringLiteral("）が TLS 待受か")
           << QStringLiteral(
                      "「不正な証明書を許可」は証明書の確認をすべて止めるため安全ではありません"
                      "（テスト用サーバ専用）");
    return result(DiagnosisConfidence::high,
                  QStringLiteral("TLS ハンドシェイク／証明書に失敗しました"),
                  QStringLiteral("TLS 接続の確立に失敗しました。サーバ証明書が自己署名・期限切れ・"
                                 "ホスト名不一致などの場合に起こります。"),
                  checks);
}

RegistrationDiagnosis closedAtOnce(const Outcome &o)
{
    // Example: transport UDP on port 5061 appends the note naming 5061; TLS on 5061, or UDP on
    // 5060, leaves hint empty.
    const QString hint = !o.isTls() && usuallyTlsPort(o.port) ? QStringLiteral("（ポート ")
                    + o.portText() + QStringLiteral(" は TLS で使われることが多い番号です）")
                                                              : QString();
    // The first check proposes the other member of the TCP/TLS pair: TLS proposes TCP, and any
    // other transport, UDP included, proposes TLS.
    return result(
            DiagnosisConfidence::medium, QStringLiteral("トランスポート／ポートが不一致の可能性"),
            QStringLiteral(
                    "接続は確立したものの、サーバが SIP 応答を返さず即座に切断しました。平文（")
                    + o.transport
                    + QStringLiteral(
                            "）をサーバの待受と異なる方式・ポートに送っている場合に起こります")
                    + hint
                    + QStringLiteral("。ファイアウォールや接続元制限でも同様に見えるため確定はでき"
                                     "ません。"),
            {o.isTls() ? QStringLiteral("transport を TCP に変えて試す")
                       : QStringLiteral("transport を TLS に変えて試す"),
             QStringLiteral("ポート（") + o.portText()
                     + QStringLiteral("）がその transport の待受と一致しているか"),
             QStringLiteral("サーバ側の接続元 IP 制限／ファイアウォール")});
}

// The rules that read the SIP code once no reason rule applied.
RegistrationDiagnosis byCode(const Outcome &o)
{
    switch (o.code) {
    case 404:
        return result(
                DiagnosisConfidence::high, QStringLiteral("宛先が見つかりません (404)"),
                QStringLiteral("サーバがこのアカウントを認識していません。ユーザー名やドメイン"
                               "が誤っている可能性があります。"),
                {QStringLiteral("ユーザー名"), QStringLiteral("ドメイン／サーバアドレス")});
    case 403:
        return result(
                DiagnosisConfidence::high, QStringLiteral("アクセスを拒否されました (403)"),
                QStringLiteral("サーバに拒否されました。アカウントの権限・設定をご確認ください。"),
                {QStringLiteral("アカウントの権限／契約状態"),
                 QStringLiteral("ユーザー名／ドメイン")});
    case 401:
    case 407:
        return result(
                DiagnosisConfidence::high, QStringLiteral("認証に失敗しました"),
                QStringLiteral("サーバまで届いていますが認証で拒否されました。ユーザー名または"
                               "パスワードが正しくない可能性が高いです。"),
                {QStringLiteral("ユーザー名"), QStringLiteral("パスワード")});
    case 408:
        return result(DiagnosisConfidence::medium,
                      QStringLiteral("リクエストがタイムアウトしました (408)"),
                      QStringLiteral("サーバへ届いたものの最終応答が得られませんでした。"),
                      {QStringLiteral("ネットワーク"), QStringLiteral("サーバ状態")});
    default:
        break;
    }
    // Reached for codes below 300 that diagnose lets through: zero, negative or provisional 1xx
    // values carry no failure code to read, so confidence is low and no checks are listed.
    if (o.code < 300)
        return result(
                DiagnosisConfidence::low, QStringLiteral("原因を特定できませんでした"),
                QStringLiteral("登録に失敗しましたが、原因を自動で推定できませんでした。下記の"
                               "技術情報を添えてサポートへご連絡ください。"));
    // Any other code from 300 up, say 503, becomes a medium-confidence result titled with that
    // number and a single server-side check.
    return result(
            DiagnosisConfidence::medium,
            QStringLiteral("サーバがエラーを返しました (") + o.codeText() + QStringLiteral(")"),
            QStringLiteral("サーバから ") + o.codeText()
                    + QStringLiteral(" が返されました。サーバ側の設定・状態をご確認ください。"),
            {QStringLiteral("サーバ設定／状態")});
}

RegistrationDiagnosis diagnose(const Outcome &o)
{
    // The first matching rule wins, so a reason holding both "timed out" and "tls" is reported as
    // a timeout.
    const QString &r = o.lowerReason;
    // A 2xx code is a success whatever the reason says.
    if (o.code >= 200 && o.code <= 299)
        return result(DiagnosisConfidence::high, QStringLiteral("登録成功"),
                      QStringLiteral("サーバへの登録に成功しています。"));
    if (containsAny(r, {"econnrefused", "connection refused"}))
        return refused(o);
    // A 408 is left to byCode, which reports that the request reached the server, instead of
    // calling the server unreachable.
    if (containsAny(r, {"etimedout", "timed out", "timeout"}) && o.code != 408)
        return timedOut(o);
    if (containsAny(r,
                    {"eresolve", "host not found", "eaddrnotavail", "could not resolve",
                     "name resolution"}))
        return unresolved(o);
    if (containsAny(r, {"eunsuptransport", "unsupported transport"}))
        return unsupportedTransport();
    // TLS words count only when the transport is TLS; on UDP or TCP a reason like "ssl" falls
    // through to the end-of-file and code rules.
    if (o.isTls()
        && containsAny(r, {"tls", "ssl", "cert", "handshake", "eindirect", "etlsindirect"}))
        return tlsFailed(o);
    // On a TLS transport this rule is reached only when no TLS word matched the reason.
    if (containsAny(r, {"eof", "pj_eeof", "end of file"}))
        return closedAtOnce(o);
    return byCode(o);
}

} // namespace

QString diagnosisConfidenceLabel(DiagnosisConfidence confidence)
{
    // The low case breaks out of the switch, so it gets the low label at the end, and so does any
    // value outside the three enumerators.
    switch (confidence) {
    case DiagnosisConfidence::high:
        return QStringLiteral("可能性: 高");
    case DiagnosisConfidence::medium:
        return QStringLiteral("可能性: 中");
    case DiagnosisConfidence::low:
        break;
    }
    return QStringLiteral("可能性: 低");
}

RegistrationDiagnosis diagnoseRegistration(bool allowBadCert, const QString &host, int status,
                                           int port, const QString &reason, int code,
                                           const QString &transport)
{
    // Aggregate initialisation follows the field order of Outcome; status, port and code are all
    // int, so reordering those fields would still compile and silently swap values.
    const Outcome outcome{allowBadCert,       host, status, port, reason, reason.toLower(), code,
                          transport.toUpper()};
    RegistrationDiagnosis diagnosis = diagnose(outcome);
    // Shows the upper-cased transport but the host and reason exactly as given, so support sees
    // the engine's own wording.
    diagnosis.technicalInfo = QStringLiteral("transport=") + outcome.transport
            + QStringLiteral(" host=") + host + QLatin1Char(':') + QString::number(port)
            + QStringLiteral(" / SIP code=") + QString::number(code)
            + QStringLiteral(" / PJ status=") + QString::number(status)
            + QStringLiteral(" / reason=") + reason;
    return diagnosis;
}

/*
 * Runs the real SIP engine against a local registrar set up to fail in chosen ways, one failure
 * per row. It checks that diagnoseRegistration and humanizeSipReason turn the engine's reported
 * reason into the expected title and message. initTestCase starts one server with two users for
 * the whole run. Each row picks the host and port from its Target, initializes and registers the
 * engine, waits for the outcome, and requires it to be FAILED before feeding its status, code and
 * reason to the diagnosis.
 */
#include "sip/engine/engine_test_helpers.h"
#include "sip/engine/silent_tcp_server.h"

#include "support/kamailio_server.h"
#include "support/reserved_tcp_port.h"
#include "support/test_registry.h"

#include "sip/registration_diagnosis.h"
#include "sip/sip_failure_text.h"

#include <QTest>

#include <memory>

namespace {

// Kept long because some rows only fail after the engine gives up on a server that never answers.
constexpr int registrationWaitMs = 25000;

// Where the account points: the kamailio server's port for its transport, its TLS port, its
// plain SIP port, a free port nobody listens on, a server that never answers, or a host name
// that cannot be resolved.
enum class Target { server, tlsPort, plainPort, freePort, silent, unresolvable };

} // namespace

// Lets QFETCH carry Target as a data column.
Q_DECLARE_METATYPE(Target)

// Each failure a user meets, produced with the real engine against kamailio on 127.0.0.1: the
// connection diagnosis must name its cause and the failure text must say it in Japanese.
class RegistrationDiagnosisEngineTest : public QObject
{
    Q_OBJECT

private:
    // Created in initTestCase and destroyed in cleanupTestCase, so every row shares one server and
    // its ports.
    std::unique_ptr<KamailioServer> _server;
    // A port where nothing listens, for the whole run.
    ReservedTcpPort _closedPort;

private Q_SLOTS:
    void initTestCase()
    {
        // The forbidden row registers carol with her listed password and still expects the 403
        // title, so the third field in carol's entry is what sets that row apart from alice.
        _server = std::make_unique<KamailioServer>(
                QList<KamailioServer::User>{{"alice", "alicepw"}, {"carol", "carolpw", true}});
        // If the server does not start, the whole case stops and the server's reported problem is
        // printed.
        QVERIFY2(_server->start(), qPrintable(_server->problem()));
    }

    void cleanupTestCase() { _server.reset(); }

    void realFailuresAreDiagnosed_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("transport");
        QTest::addColumn<Target>("target");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        // Each row gives the user, password, transport, target, expected diagnosis title and
        // expected humanized message, in that order.
        QTest::newRow("wrong password (401)")
                << "alice"
                << "wrong"
                << "udp" << Target::server << "認証に失敗しました"
                << "認証エラー (SIP アカウントのパスワードを確認してください)";
        QTest::newRow("forbidden account (403)")
                << "carol"
                << "carolpw"
                << "udp" << Target::server << "アクセスを拒否されました (403)"
                << "アクセス拒否されました (SIP アカウントの権限を確認してください)";
        QTest::newRow("refused port")
                << "alice"
                << "alicepw"
                << "tcp" << Target::freePort << "サーバに接続を拒否されました"
                << "サーバーへ接続できませんでした。サーバー設定を確認してください";
        QTest::newRow("silent server")
                << "alice"
                << "alicepw"
                << "tcp" << Target::silent << "サーバに到達できませんでした（タイムアウト）"
                << "サーバー応答タイムアウト。ネットワークとサーバー設定を確認してください";
        QTest::newRow("unresolvable host")
                << "alice"
                << "alicepw"
                << "tcp" << Target::unresolvable << "サーバアドレスを解決できませんでした"
                << "サーバーが見つかりません。サーバーアドレス設定を確認してください";
        QTest::newRow("TLS certificate refused")
                << "alice"
                << "alicepw"
                << "tls" << Target::server << "TLS ハンドシェイク／証明書に失敗しました"
                << "TLS 証明書の設定を確認してください";
        // Both mismatch rows expect the same title, whichever way round transport and port are
        // crossed.
        QTest::newRow("plain TCP on the TLS port")
                << "alice"
                << "alicepw"
                << "tcp" << Target::tlsPort << "トランスポート／ポートが不一致の可能性"
                << "接続失敗";
        QTest::newRow("TLS on the plain port")
                << "alice"
                << "alicepw"
                << "tls" << Target::plainPort << "トランスポート／ポートが不一致の可能性"
                << "接続失敗";
        QTest::newRow("silent TLS server")
                << "alice"
                << "alicepw"
                << "tls" << Target::silent << "サーバに到達できませんでした（タイムアウト）"
                << "サーバー応答タイムアウト。ネットワークとサーバー設定を確認してください";
    }

    void realFailuresAreDiagnosed()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, transport);
        QFETCH(Target, target);
        QFETCH(QString, title);
        QFETCH(QString, message);

        std::unique_ptr<SilentTcpServer> silent;
        QString host = QStringLiteral("127.0.0.1");
        // Defaults to the server's port for the row's transport; the switch below overrides it for
        // the other targets.
        quint16 port = transport == "tls" ? _server->tlsPort() : _server->sipPort();
        switch (target) {
        case Target::server:
            break;
        case Target::tlsPort:
            port = _server->tlsPort();
            break;
        case Target::plainPort:
            port = _server->sipPort();
            break;
        // The port stays reserved for the whole run, so nothing else can start listening on it and
        // the connection is refused.
        case Target::freePort:
            port = _closedPort.port();
            break;
        case Target::silent:
            // The silent server lives until the row ends, so it keeps the port open without
            // answering while the engine waits.
            silent = std::make_unique<SilentTcpServer>();
            port = silent->port();
            break;
        case Target::unresolvable:
            // Names under the reserved .invalid domain never resolve, so the row does not depend
            // on the network's resolver.
            host = QStringLiteral("sip.tamsel-test.invalid");
            break;
        }

        SipEngineModule engine;
        EngineEventLog events(engine);
        // insert replaces any serverHost the helper already put in the map, so the engine uses the
        // row's host.
        QVariantMap initialize = initializeArguments(port, transport, false);
        initialize.insert("serverHost", host);
        invokeEngine(engine, "initialize", initialize);
        invokeEngine(engine, "register", registerArguments(user, password));
        // Waiting for either state means a registration that wrongly succeeds ends the wait at
        // once and fails the comparison below, instead of timing out.
        const auto outcome =
                events.waitForRegistration({"REGISTERED", "FAILED"}, registrationWaitMs);
        QVERIFY2(outcome, qPrintable(events.dump()));
        QCOMPARE(outcome->value("state").toString(), QString("FAILED"));
        const QString reason = outcome->value("reason").toString();
        qInfo().noquote() << "engine reason:" << reason << "code" << outcome->value("code").toInt();
        // The diagnosis gets the same host and port that the engine was given, and the transport
        // in upper case.
        const RegistrationDiagnosis diagnosis =
                diagnoseRegistration(false, host, outcome->value("status").toInt(), port, reason,
                                     outcome->value("code").toInt(), transport.toUpper());
        // On a mismatch, the message shows the raw engine reason, since the reason is what picks
        // the rule.
        QVERIFY2(diagnosis.title == title,
                 qPrintable("reason \"" + reason + "\" gave \"" + diagnosis.title + "\""));
        QVERIFY2(
                humanizeSipReason(reason) == message,
                qPrintable("reason \"" + reason + "\" gave \"" + humanizeSipReason(reason) + "\""));
        // Reached only when every check passes, because a failing QVERIFY or QCOMPARE returns from
        // the row first.
        invokeEngine(engine, "dispose");
    }
};

TAMSEL_TEST(RegistrationDiagnosisEngineTest)
#include "registration_diagnosis_engine_test.moc"

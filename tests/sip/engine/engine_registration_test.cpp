#include "diagnosis_class.h"
#include "engine_test_helpers.h"
#include "silent_tcp_server.h"

#include "support/kamailio_server.h"
#include "support/reserved_tcp_port.h"
#include "support/test_registry.h"

#include <QDirIterator>
#include <QFile>
#include <QTest>

namespace {
constexpr int registrationWaitMs = 15000;
} // namespace

// Registrations against a real kamailio: each transport, the failures a user meets (wrong
// password, forbidden account, refused or silent server, untrusted TLS certificate), a
// secondary account beside the primary one, unregistering, and a restart of the engine.
class EngineRegistrationTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<KamailioServer> _server;
    // A port where nothing listens, for the whole run.
    ReservedTcpPort _closedPort;

    quint16 portFor(const QString &transport) const
    {
        return transport == "tls" ? _server->tlsPort() : _server->sipPort();
    }

private Q_SLOTS:
    void initTestCase()
    {
        _server = std::make_unique<KamailioServer>(QList<KamailioServer::User>{
                {"alice", "alicepw"}, {"bob", "bobpw"}, {"carol", "carolpw", true}, {"erin", "e"}});
        QVERIFY2(_server->start(), qPrintable(_server->problem()));
    }

    void cleanupTestCase() { _server.reset(); }

    void registersOverEachTransport_data()
    {
        QTest::addColumn<QString>("transport");
        QTest::newRow("udp") << "udp";
        QTest::newRow("tcp") << "tcp";
        QTest::newRow("tls") << "tls";
    }

    void registersOverEachTransport()
    {
        QFETCH(QString, transport);
        const qsizetype bindings = _server->bindingsSavedOf("alice").size();
        SipEngineModule engine;
        EngineEventLog events(engine);
        invokeEngine(engine, "initialize",
                     initializeArguments(portFor(transport), transport, transport == "tls"));
        invokeEngine(engine, "register", registerArguments("alice", "alicepw"));
        const auto outcome =
                events.waitForRegistration({"REGISTERED", "FAILED"}, registrationWaitMs);
        QVERIFY2(outcome, qPrintable(events.dump()));
        QVERIFY2(outcome->value("state") == "REGISTERED", qPrintable(events.dump()));
        QCOMPARE(outcome->value("code").toInt(), 200);
        QVERIFY(!outcome->contains("accountId"));
        QVERIFY(events.waitForRegistration({"REGISTERING"}, 0)); // reported on the way
        // The registrar holds the binding, once: what the tests that wait for a registration
        // at the registrar read (logged right after the 200 went out).
        QTRY_COMPARE(_server->bindingsSavedOf("alice").size(), bindings + 1);
        // The stack's video output plugin (built on Qt 5) stays out of the process.
        QFile maps(QStringLiteral("/proc/self/maps"));
        QVERIFY(maps.open(QIODevice::ReadOnly));
        const QByteArray mapped = maps.readAll();
        QVERIFY(mapped.contains("liblinphone"));
        QVERIFY(!mapped.contains("libQt5"));
        invokeEngine(engine, "dispose");
    }

    // Each failure carries the SIP code when the server answered, else code 0, and a reason
    // with the words that explain it to the user: the connection diagnosis names the cause.
    void failuresCarryCodeAndReason_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("transport");
        QTest::addColumn<int>("port"); // 0: the server's port for the transport
        QTest::addColumn<bool>("allowBadCert");
        QTest::addColumn<int>("code");
        QTest::addColumn<QStringList>("phrases"); // lower case
        QTest::addColumn<QString>("diagnosis");
        QTest::newRow("wrong password")
                << "alice"
                << "wrong"
                << "udp" << 0 << false << 401 << QStringList{"unauthorized"} << "authentication";
        QTest::newRow("forbidden account")
                << "carol"
                << "carolpw"
                << "udp" << 0 << false << 403 << QStringList{"forbidden"} << "forbidden";
        QTest::newRow("connection refused") << "alice"
                                            << "alicepw"
                                            << "tcp" << int(_closedPort.port()) << false << 0
                                            << QStringList{"connection refused"} << "refused";
        QTest::newRow("self-signed certificate refused")
                << "alice"
                << "alicepw"
                << "tls" << 0 << false << 0 << QStringList{"tls", "certif", "handshake"} << "tls";
        QTest::newRow("plain TCP on the TLS port")
                << "alice"
                << "alicepw"
                << "tcp" << -1 << false << 0 << QStringList{"end of file"} << "transport mismatch";
    }

    void failuresCarryCodeAndReason()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, transport);
        QFETCH(int, port);
        QFETCH(bool, allowBadCert);
        QFETCH(int, code);
        QFETCH(QStringList, phrases);
        QFETCH(QString, diagnosis);
        if (port == 0)
            port = portFor(transport);
        else if (port == -1)
            port = _server->tlsPort();
        const qsizetype bindings = _server->bindingsSavedOf(user).size();
        SipEngineModule engine;
        EngineEventLog events(engine);
        invokeEngine(engine, "initialize", initializeArguments(port, transport, allowBadCert));
        invokeEngine(engine, "register", registerArguments(user, password));
        const auto outcome =
                events.waitForRegistration({"REGISTERED", "FAILED"}, registrationWaitMs);
        QVERIFY2(outcome, qPrintable(events.dump()));
        QVERIFY2(outcome->value("state") == "FAILED", qPrintable(events.dump()));
        QCOMPARE(outcome->value("code").toInt(), code);
        const QString reason = outcome->value("reason").toString().toLower();
        for (const QString &phrase : phrases)
            QVERIFY2(reason.contains(phrase), qPrintable(reason));
        if (code == 401)
            QCOMPARE(outcome->value("reason").toString(), QString("Unauthorized"));
        QCOMPARE(diagnosisClass(transport, outcome->value("reason").toString(), code), diagnosis);
        QVERIFY(outcome->value("status").toInt() != 0);
        QCOMPARE(_server->bindingsSavedOf(user).size(), bindings);
        invokeEngine(engine, "dispose");
    }

    // A server that accepts no connection: the attempt times out (bounded by the engine's
    // connection timeout) with a reason that says so.
    void silentServerTimesOut()
    {
        SilentTcpServer silent;
        SipEngineModule engine;
        EngineEventLog events(engine);
        invokeEngine(engine, "initialize", initializeArguments(silent.port(), "tcp"));
        invokeEngine(engine, "register", registerArguments("alice", "alicepw"));
        const auto outcome = events.waitForRegistration({"REGISTERED", "FAILED"}, 20000);
        QVERIFY2(outcome, qPrintable(events.dump()));
        QCOMPARE(outcome->value("state").toString(), QString("FAILED"));
        QCOMPARE(outcome->value("code").toInt(), 0);
        QVERIFY2(outcome->value("reason").toString().contains("timed out"),
                 qPrintable(outcome->value("reason").toString()));
        QCOMPARE(diagnosisClass("tcp", outcome->value("reason").toString(), 0), QString("timeout"));
        invokeEngine(engine, "dispose");
    }

    // The primary and a secondary account register side by side, each on its own transport
    // and certificate policy, each with its own events; "unregister" ends both.
    void primaryAndSecondarySideBySide()
    {
        SipEngineModule engine;
        EngineEventLog events(engine);
        invokeEngine(engine, "initialize", initializeArguments(_server->tlsPort(), "tls", true));
        invokeEngine(engine, "register", registerArguments("alice", "alicepw"));
        invokeEngine(
                engine, "registerAccount",
                registerAccountArguments("org", "bob", "bobpw", _server->sipPort(), "tcp", false));
        // The same TLS server with the certificate check kept on: refused for this account
        // only.
        invokeEngine(engine, "registerAccount",
                     registerAccountArguments("strict", "bob", "bobpw", _server->tlsPort(), "tls",
                                              false));
        const auto primary =
                events.waitForRegistration({"REGISTERED", "FAILED"}, registrationWaitMs);
        const auto org =
                events.waitForRegistration({"REGISTERED", "FAILED"}, registrationWaitMs, "org");
        const auto strict =
                events.waitForRegistration({"REGISTERED", "FAILED"}, registrationWaitMs, "strict");
        QVERIFY2(primary && org && strict, qPrintable(events.dump()));
        QCOMPARE(primary->value("state").toString(), QString("REGISTERED"));
        QCOMPARE(org->value("state").toString(), QString("REGISTERED"));
        QCOMPARE(org->value("code").toInt(), 200);
        QCOMPARE(strict->value("state").toString(), QString("FAILED"));
        QVERIFY(strict->value("reason").toString().contains("certificate"));

        invokeEngine(engine, "unregisterAccount", {{"accountId", "strict"}});
        const qsizetype before = events.size();
        invokeEngine(engine, "unregister");
        QVERIFY2(
                events.waitForRegistration({"UNREGISTERED"}, registrationWaitMs, QString(), before),
                qPrintable(events.dump()));
        QVERIFY2(events.waitForRegistration({"UNREGISTERED"}, registrationWaitMs, "org", before),
                 qPrintable(events.dump()));
        // Nothing is left to call from.
        const auto failure = engineFailure(engine, "call", {{"destination", "1000"}});
        QVERIFY(failure);
        QCOMPARE(failure->code(), QString("NO_ACCOUNT"));
        invokeEngine(engine, "dispose");
    }

    // Removing one secondary account leaves the primary registration alone.
    void unregisterAccountRemovesOnlyThatAccount()
    {
        SipEngineModule engine;
        EngineEventLog events(engine);
        invokeEngine(engine, "initialize", initializeArguments(_server->sipPort()));
        invokeEngine(engine, "register", registerArguments("alice", "alicepw"));
        invokeEngine(
                engine, "registerAccount",
                registerAccountArguments("org", "bob", "bobpw", _server->sipPort(), "udp", false));
        QVERIFY2(events.waitForRegistration({"REGISTERED"}, registrationWaitMs),
                 qPrintable(events.dump()));
        QVERIFY2(events.waitForRegistration({"REGISTERED"}, registrationWaitMs, "org"),
                 qPrintable(events.dump()));
        const qsizetype before = events.size();
        invokeEngine(engine, "unregisterAccount", {{"accountId", "org"}});
        // UNREGISTERING as soon as the unregister starts, UNREGISTERED at its end.
        const auto unregistering = events.waitForRegistration({"UNREGISTERING", "UNREGISTERED"},
                                                              registrationWaitMs, "org", before);
        QVERIFY2(unregistering && unregistering->value("state") == "UNREGISTERING",
                 qPrintable(events.dump()));
        QVERIFY(events.waitForRegistration({"UNREGISTERED"}, registrationWaitMs, "org", before));
        QTest::qWait(300);
        QVERIFY2(!events.waitForRegistration({"UNREGISTERED", "FAILED"}, 0, QString(), before),
                 qPrintable(events.dump()));
        const auto failure =
                engineFailure(engine, "call", {{"destination", "1000"}, {"accountId", "org"}});
        QVERIFY(failure);
        QCOMPARE(failure->code(), QString("UNKNOWN_ACCOUNT"));
        invokeEngine(engine, "dispose");
    }

    // Registering the same account again (after a failure, or when the network returns) asks
    // the server again and reports the outcome again.
    void sameAccountAgainReportsAgain_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("registered") << "alicepw"
                                    << "REGISTERED";
        QTest::newRow("failed") << "wrong"
                                << "FAILED";
    }

    void sameAccountAgainReportsAgain()
    {
        QFETCH(QString, password);
        QFETCH(QString, outcome);
        SipEngineModule engine;
        EngineEventLog events(engine);
        invokeEngine(engine, "initialize", initializeArguments(_server->sipPort()));
        invokeEngine(engine, "register", registerArguments("alice", password));
        QVERIFY2(events.waitForRegistration({outcome}, registrationWaitMs),
                 qPrintable(events.dump()));
        const qsizetype before = events.size();
        invokeEngine(engine, "register", registerArguments("alice", password));
        const auto again = events.waitForRegistration({"REGISTERED", "FAILED"}, registrationWaitMs,
                                                      QString(), before);
        QVERIFY2(again && again->value("state") == outcome, qPrintable(events.dump()));
        invokeEngine(engine, "dispose");
    }

    // "dispose" then "initialize" and "register" again in the same process; a replaced primary
    // account says nothing more.
    void registersAgainAfterDispose()
    {
        SipEngineModule engine;
        EngineEventLog events(engine);
        for (int round = 0; round < 2; ++round) {
            const qsizetype before = events.size();
            invokeEngine(engine, "initialize", initializeArguments(_server->sipPort(), "tcp"));
            invokeEngine(engine, "register", registerArguments("alice", "wrong"));
            QVERIFY(events.waitForRegistration({"FAILED"}, registrationWaitMs, QString(), before));
            const qsizetype replaced = events.size();
            invokeEngine(engine, "register", registerArguments("alice", "alicepw"));
            const auto outcome = events.waitForRegistration(
                    {"REGISTERED", "FAILED"}, registrationWaitMs, QString(), replaced);
            QVERIFY2(outcome && outcome->value("state") == "REGISTERED", qPrintable(events.dump()));
            invokeEngine(engine, "warmUpAudio");
            invokeEngine(engine, "dispose");
        }
    }

    // What the stack keeps in the engine's folder while registered: no password and no hash of
    // it, none of its own databases (call log, chat, ZRTP keys). An unregister issued right
    // before "dispose" reaches the registrar (a REGISTER with expires 0), and its answer is
    // reported before the engine goes, with the folder.
    void unregistersBeforeDisposeAndKeepsNoSecrets()
    {
        SipEngineModule engine;
        EngineEventLog events(engine);
        invokeEngine(engine, "initialize", initializeArguments(_server->sipPort(), "tcp"));
        invokeEngine(engine, "register", registerArguments("bob", "bobpw"));
        QVERIFY2(events.waitForRegistration({"REGISTERED"}, registrationWaitMs),
                 qPrintable(events.dump()));
        const QString folder = events.engineFolder();
        QVERIFY(!folder.isEmpty());
        QDirIterator files(folder, QDir::Files | QDir::Hidden | QDir::NoSymLinks,
                           QDirIterator::Subdirectories);
        QStringList names;
        while (files.hasNext()) {
            const QString path = files.next();
            names.append(QFileInfo(path).fileName());
            if (path.endsWith(".wav"))
                continue;
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray text = file.readAll();
            for (const QByteArray word : {"bobpw", "ha1", "passwd", "[auth_info"})
                QVERIFY2(!text.contains(word), qPrintable(path + ": " + word));
        }
        QVERIFY2(names.contains("linphonerc"), qPrintable(names.join(' ')));
        for (const QString &name : names)
            QVERIFY2(!name.contains(".db") && !name.contains("zrtp", Qt::CaseInsensitive),
                     qPrintable(names.join(' ')));

        const qsizetype before = events.size();
        const int unregistrationsBefore = _server->unregistrations("bob");
        QCoro::Task<QVariant> unregister = engine.invoke("unregister", {});
        QCoro::Task<QVariant> dispose = engine.invoke("dispose", {});
        QVERIFY(engineAnswer(std::move(unregister), "unregister", 10000));
        QVERIFY(engineAnswer(std::move(dispose), "dispose", 10000));
        const auto ended = events.waitForRegistration({"UNREGISTERED"}, 0, QString(), before);
        QVERIFY2(ended, qPrintable(events.dump()));
        QCOMPARE(ended->value("code").toInt(), 200);
        QVERIFY2(_server->unregistrations("bob") > unregistrationsBefore,
                 qPrintable(_server->log()));
        QVERIFY(!QFileInfo::exists(folder));
    }

    // A one-letter password is hidden where the credentials stand, and the log is not starred
    // wherever that letter occurs.
    void oneLetterPasswordStaysHidden()
    {
        SipEngineModule engine;
        EngineEventLog events(engine);
        invokeEngine(engine, "initialize", initializeArguments(_server->sipPort()));
        invokeEngine(engine, "register", registerArguments("erin", "e"));
        QVERIFY2(events.waitForRegistration({"REGISTERED"}, registrationWaitMs),
                 qPrintable(events.dump()));
        invokeEngine(engine, "register", registerArguments("erin", "wrong"));
        QVERIFY2(events.waitForRegistration({"FAILED"}, registrationWaitMs),
                 qPrintable(events.dump()));
        invokeEngine(engine, "dispose");

        static const QRegularExpression credential(
                "(authorization|passwd|password|ha1)\\s*[:=]\\s*\\*{8}",
                QRegularExpression::CaseInsensitiveOption);
        const QStringList logs = events.logMessages();
        QVERIFY(logs.filter("[engine] initialized with").size() == 1);
        for (QString line : logs) {
            line.remove(credential);
            QVERIFY2(!line.contains("********"), qPrintable(line));
        }
    }
};

TAMSEL_TEST(EngineRegistrationTest)
#include "engine_registration_test.moc"

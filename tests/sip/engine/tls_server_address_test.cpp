#include "engine_test_helpers.h"

#include "support/kamailio_server.h"
#include "support/test_certificates.h"
#include "support/test_registry.h"

#include "sip/registration_diagnosis.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int registrationWaitMs = 20000;

} // namespace

// TLS to a registrar addressed by its IP address, with certificates from a test CA that the
// system's certificate store trusts (tests/support/with_private_ca_store.sh lets this test put
// its CA there, where a user installs a private CA): a certificate that names the address among
// its subject alternative names registers, as one naming the host name does when the server is
// given by that name. A certificate naming other names or addresses only is refused, and the
// diagnosis says the address is missing rather than suggesting a bad certificate; one from an
// untrusted CA is refused as any untrusted certificate is.
class TlsServerAddressTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir _folder;

private Q_SLOTS:
    void initTestCase()
    {
        const QString store = qEnvironmentVariable("TAMSEL_TEST_CA_STORE");
        QVERIFY2(!store.isEmpty() && QFile::exists("/etc/ssl/certs"),
                 "run this test through tests/support/with_private_ca_store.sh");
        QVERIFY(_folder.isValid());
        const QString folder = _folder.path();
        for (const QString ca : {"trusted-ca", "unknown-ca"}) {
            const QString problem = TestCertificates::makeCa(folder, ca);
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
        }
        // Trusted as the system trusts it: a file in the system's certificate folder.
        QVERIFY(QFile::copy(_folder.filePath("trusted-ca.pem"), store + "/trusted-ca.pem"));
        const QList<QStringList> servers{{"address", "IP:127.0.0.1", "trusted-ca"},
                                         {"name", "DNS:localhost", "trusted-ca"},
                                         {"other-address", "IP:127.0.0.2", "trusted-ca"},
                                         {"untrusted", "IP:127.0.0.1", "unknown-ca"}};
        for (const QStringList &server : servers) {
            const QString problem =
                    TestCertificates::issue(folder, server.at(0), server.at(1), server.at(2));
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
        }
    }

    void serverAddressedByIp_data()
    {
        QTest::addColumn<QString>("certificate");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("title"); // of the diagnosis, for a failure
        QTest::newRow("IP address in the certificate") << "address"
                                                       << "127.0.0.1"
                                                       << "REGISTERED" << QString();
        QTest::newRow("host name, server given by name") << "name"
                                                         << "localhost"
                                                         << "REGISTERED" << QString();
        QTest::newRow("host name only, server given by address")
                << "name"
                << "127.0.0.1"
                << "FAILED"
                << "証明書にサーバの IP アドレスが含まれていません";
        QTest::newRow("another address only") << "other-address"
                                              << "127.0.0.1"
                                              << "FAILED"
                                              << "証明書にサーバの IP アドレスが含まれていません";
        QTest::newRow("untrusted CA") << "untrusted"
                                      << "127.0.0.1"
                                      << "FAILED"
                                      << "TLS ハンドシェイク／証明書に失敗しました";
    }

    void serverAddressedByIp()
    {
        QFETCH(QString, certificate);
        QFETCH(QString, host);
        QFETCH(QString, state);
        QFETCH(QString, title);
        KamailioServer server(QList<KamailioServer::User>{{"alice", "alicepw"}});
        server.useCertificate(_folder.filePath(certificate + ".pem"),
                              _folder.filePath(certificate + "-key.pem"));
        QVERIFY2(server.start(), qPrintable(server.problem()));

        SipEngineModule engine;
        EngineEventLog events(engine);
        QVariantMap initialize = initializeArguments(server.tlsPort(), "tls", false);
        initialize.insert("serverHost", host);
        invokeEngine(engine, "initialize", initialize);
        invokeEngine(engine, "register", registerArguments("alice", "alicepw"));
        const auto outcome =
                events.waitForRegistration({"REGISTERED", "FAILED"}, registrationWaitMs);
        QVERIFY2(outcome, qPrintable(events.dump()));
        QVERIFY2(outcome->value("state") == state, qPrintable(events.dump()));
        invokeEngine(engine, "dispose");
        if (state == "REGISTERED")
            return;
        const QString reason = outcome->value("reason").toString();
        const RegistrationDiagnosis diagnosis = diagnoseRegistration(
                false, host, outcome->value("status").toInt(), server.tlsPort(), reason,
                outcome->value("code").toInt(), "tls");
        QVERIFY2(diagnosis.title == title, qPrintable(diagnosis.title + " / " + reason));
        const bool addressMissing = certificate == "name" || certificate == "other-address";
        QCOMPARE(reason.contains("does not name the IP address"), addressMissing);
        if (addressMissing) {
            QVERIFY2(reason.endsWith("(127.0.0.1)"), qPrintable(reason));
            QVERIFY(diagnosis.detail.contains("127.0.0.1"));
            // No bad certificate to allow: the certificate is sound, the address is not in it.
            for (const QString &check : diagnosis.checks)
                QVERIFY2(!check.contains("不正な証明書"), qPrintable(check));
        }
    }
};

TAMSEL_TEST(TlsServerAddressTest)
#include "tls_server_address_test.moc"

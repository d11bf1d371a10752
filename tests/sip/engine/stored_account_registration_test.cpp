/*
 * Tests that an account saved through AccountRepository loads back with its password and registers
 * on a real engine against one Kamailio registrar shared by the whole class. Each row of the
 * data-driven case uses fresh preferences, an in-memory secure store and a log capture. It checks
 * that the password is in neither the preferences file nor the log, and that the log names the
 * transport and keep-alive. The second case registers dave twice, then again after a registrar
 * restart, and expects one "+sip.instance" throughout that differs from erin's and is written to
 * preferences.
 */
#include "engine_test_helpers.h"

#include "support/kamailio_server.h"
#include "support/log_capture.h"
#include "support/memory_secure_store.h"
#include "support/preferences_fixture.h"
#include "support/test_registry.h"

#include "sip/accounts/account_repository.h"
#include "sip/accounts/registration_chain.h"
#include "sip/accounts/sip_account.h"
#include "sip/sip_client.h"
#include "utils/secure_store.h"

#include <QRegularExpression>
#include <QSet>
#include <QTest>

namespace {
// Dave's password at the registrar, and also the text searched for in the preferences file and the
// log.
const QString secret = QStringLiteral("St0red-Acc0unt-Secret");

QList<SipAccount> oneAccount(const SipAccount &account)
{
    QList<SipAccount> accounts;
    accounts.append(account);
    return accounts;
}

// The "+sip.instance" of each REGISTER the registrar logged for the user, in order.
QStringList instancesOf(const KamailioServer &server, const QString &user)
{
    // Captures the 36-character UUID; a REGISTER without the parameter yields an empty capture, so
    // the list keeps one entry per REGISTER.
    static const QRegularExpression instance(
            QStringLiteral("\\+sip\\.instance=\"<urn:uuid:([0-9a-f-]{36})>\""));
    QStringList found;
    for (const QString &line : server.registersOf(user))
        found.append(instance.match(line).captured(1));
    return found;
}
} // namespace

// An account as the user keeps it: saved to the store, read back, and registered through the
// registration chain with the real engine against kamailio, each with its own transport,
// keep-alive and certificate policy. Its password never reaches the log.
class StoredAccountRegistrationTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<KamailioServer> _server;

private Q_SLOTS:
    void initTestCase()
    {
        _server = std::make_unique<KamailioServer>(
                QList<KamailioServer::User>{{"dave", secret}, {"erin", "erinpw"}});
        QVERIFY2(_server->start(), qPrintable(_server->problem()));
    }

    void cleanupTestCase() { _server.reset(); }

    void registersFromTheStore_data()
    {
        QTest::addColumn<QString>("transport");
        QTest::addColumn<bool>("allowBadCert");
        QTest::addColumn<int>("keepAlive");
        QTest::addColumn<QString>("expectedState");
        // Both TLS rows use the same port and keep-alive, so their expected outcomes differ only
        // by allowBadCert.
        QTest::newRow("udp") << "UDP" << false << 20 << "REGISTERED";
        QTest::newRow("tcp") << "TCP" << false << 30 << "REGISTERED";
        QTest::newRow("tls, test certificate allowed") << "TLS" << true << 25 << "REGISTERED";
        QTest::newRow("tls, test certificate refused") << "TLS" << false << 25 << "FAILED";
    }

    void registersFromTheStore()
    {
        QFETCH(QString, transport);
        QFETCH(bool, allowBadCert);
        QFETCH(int, keepAlive);
        QFETCH(QString, expectedState);
        PreferencesFixture preferences;
        // A new in-memory store for each row, so nothing saved by an earlier row can be read back.
        SecureStore::setInstance(std::make_unique<MemorySecureStore>());
        LogCapture log;

        // TLS goes to its own port; UDP and TCP both use sipPort().
        const quint16 port = transport == "TLS" ? _server->tlsPort() : _server->sipPort();
        const QString server = KamailioServer::domain() + ":" + QString::number(port);
        const SipAccount created =
                SipAccount::create({.label = "受付",
                                    .server = server,
                                    .sipUri = "sip:dave@" + KamailioServer::domain(),
                                    .sipDomain = KamailioServer::domain(),
                                    .password = secret,
                                    .displayName = "Dave",
                                    .transport = transport,
                                    .advanced = {.allowBadCert = allowBadCert,
                                                 .keepAliveMethod = KeepAliveMethod::crlf,
                                                 .keepAliveInterval = keepAlive}});
        runTask(AccountRepository::saveAll(oneAccount(created)));
        QVERIFY(!preferences.fileContent().contains(secret.toUtf8()));
        const QList<SipAccount> stored = runTask(AccountRepository::loadAll());
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored.first().password(), secret);

        const auto outcome = registerOnARealEngine(stored.first());
        QVERIFY2(outcome.has_value(), "no registration outcome");
        QCOMPARE(outcome->value("state").toString(), expectedState);
        // The code is checked only on success; the refused TLS row expects FAILED with no 200.
        if (expectedState == "REGISTERED")
            QCOMPARE(outcome->value("code").toInt(), 200);

        const QString text = log.text();
        QVERIFY(text.contains("transport=" + transport.toLower()));
        // For example, the udp row expects "keepAlive=crlf/20".
        QVERIFY(text.contains(QStringLiteral("keepAlive=crlf/%1").arg(keepAlive)));
        QVERIFY2(!text.contains(secret), "the password reached the log");
    }

    // One device identity per account for the life of the installation: two starts of the
    // engine, and a start after the registrar itself restarted, register the same
    // "+sip.instance"; another account has one of its own.
    void oneInstancePerAccountAcrossStarts()
    {
        PreferencesFixture preferences;
        SecureStore::setInstance(std::make_unique<MemorySecureStore>());
        const auto accountAt = [](const QString &user, quint16 port) {
            return SipAccount::create(
                    {.label = user,
                     .server = KamailioServer::domain() + ":" + QString::number(port),
                     .sipUri = "sip:" + user + "@" + KamailioServer::domain(),
                     .sipDomain = KamailioServer::domain(),
                     .password = user == "dave" ? secret : QStringLiteral("erinpw"),
                     .displayName = user,
                     .transport = "TCP",
                     .advanced = {.keepAliveMethod = KeepAliveMethod::none}});
        };
        // Earlier cases registered dave from preferences of their own.
        const qsizetype earlier = _server->registersOf("dave").size();
        QStringList dave;
        // A new SipAccount is created on each start, so a shared instance cannot come from the
        // account object passed in.
        for (int start = 0; start < 2; ++start) {
            const auto outcome = registerOnARealEngine(accountAt("dave", _server->sipPort()));
            QVERIFY2(outcome && outcome->value("state") == "REGISTERED", "not registered");
        }
        // mid(earlier) keeps only this case's REGISTERs from before the restart.
        dave = instancesOf(*_server, "dave").mid(earlier);
        const auto erin = registerOnARealEngine(accountAt("erin", _server->sipPort()));
        QVERIFY2(erin && erin->value("state") == "REGISTERED", "not registered");
        const QStringList erinInstances = instancesOf(*_server, "erin");

        _server->stop();
        QVERIFY2(_server->start(), qPrintable(_server->problem()));
        const auto afterRestart = registerOnARealEngine(accountAt("dave", _server->sipPort()));
        QVERIFY2(afterRestart && afterRestart->value("state") == "REGISTERED", "not registered");
        // Every dave REGISTER the registrar reports after its restart is appended, with no offset.
        dave += instancesOf(*_server, "dave");

        // Two starts plus one after the restart give at least three; a non-empty first entry shows
        // the regex matched.
        QVERIFY2(dave.size() >= 3 && !dave.first().isEmpty(), qPrintable(dave.join(", ")));
        // A set of size one means every REGISTER carried the same instance.
        QVERIFY2(QSet<QString>(dave.begin(), dave.end()).size() == 1, qPrintable(dave.join(", ")));
        QVERIFY(!erinInstances.isEmpty());
        QVERIFY2(!erinInstances.contains(dave.first()), qPrintable(erinInstances.join(", ")));
        // The instance is expected in the preferences file, unlike the password.
        QVERIFY(preferences.fileContent().contains(dave.first().toUtf8()));
    }
};

TAMSEL_TEST(StoredAccountRegistrationTest)
#include "stored_account_registration_test.moc"

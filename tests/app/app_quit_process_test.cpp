#include "support/fake_hub.h"
#include "support/kamailio_account.h"
#include "support/kamailio_server.h"
#include "support/keyring_session.h"
#include "support/task_runner.h"
#include "support/test_registry.h"

#include "app/app_startup.h"
#include "sip/accounts/account_repository.h"
#include "utils/debug_logger.h"
#include "utils/preferences_store.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {
constexpr int registrationWaitMs = 20000;
// The app's own bound on its exit, and some time to start and end the process.
constexpr int exitWaitMs = 15000;
const QString registeredLine = QStringLiteral("state=RegistrationState.registered");
const QString silentKeyStoreLine = QStringLiteral("KeychainSecureStore: 鍵ストアが応答しないため");
} // namespace

// The app as the desktop runs and ends it: the `tamsel` program started with data, runtime and
// cache folders of its own, inside the private session bus and key store of
// tests/support/with_keyring.sh, with one stored account that registers with kamailio. The
// end-of-session signals end it as closing the window does: kamailio sees the registration
// end and the engine's folder is gone. A process killed outright leaves its folder behind
// (holding no credentials), and the next start removes it. A keyring that answers past the
// app's bound at start still lets the account register in that run.
class AppQuitProcessTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<KamailioServer> _server;
    FakeHub _hub;
    QTemporaryDir _home;
    QString _logPath;

    QString path(const QString &name) const { return _home.filePath(name); }

    // The account, stored before the first start as an earlier run of the app would have:
    // its password in the session's key store, under the app's own name.
    void storeAccount()
    {
        const QStringList variables{"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"};
        QList<QByteArray> saved;
        for (const QString &variable : variables) {
            saved.append(qgetenv(variable.toLatin1()));
            const QString folder = path(variable.section('_', 1, 1).toLower());
            QVERIFY(QDir().mkpath(folder));
            qputenv(variable.toLatin1(), folder.toUtf8());
        }
        const QString testName = QCoreApplication::applicationName();
        const auto restore = qScopeGuard([&] {
            for (qsizetype i = 0; i < variables.size(); ++i)
                qputenv(variables.at(i).toLatin1(), saved.at(i));
            QCoreApplication::setApplicationName(testName);
        });
        QCoreApplication::setApplicationName(AppStartup::applicationName());
        QVERIFY(PreferencesStore::open().ok);
        const SipAccount alice = aliceAtKamailio(*_server);
        runTask(AccountRepository::saveAll({alice}));
        runTask(AccountRepository::saveActiveId(alice.id()));
        _logPath = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                + "/logs/tamsel_sip.log";
        DebugLogger::instance().waitForPendingWrites();
    }

    std::unique_ptr<QProcess> start() const
    {
        auto app = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_DATA_HOME", path("data"));
        environment.insert("XDG_CONFIG_HOME", path("config"));
        environment.insert("XDG_CACHE_HOME", path("cache"));
        environment.insert("XDG_RUNTIME_DIR", path("run"));
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("TAMSEL_HUB_URL", _hub.baseUrl());
        app->setProcessEnvironment(environment);
        app->setProcessChannelMode(QProcess::MergedChannels);
        app->start(QStringLiteral(TAMSEL_APP_BINARY), QStringList());
        return app;
    }

    QString appLog() const
    {
        QFile file(_logPath);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // The process's log line count of registrations passed `before`.
    bool waitRegistered(int before) const
    {
        return QTest::qWaitFor([&] { return appLog().count(registeredLine) > before; },
                               registrationWaitMs);
    }

    QStringList engineFolders() const
    {
        return QDir(path("run")).entryList({"tamsel-sip-*"}, QDir::Dirs | QDir::NoDotAndDotDot);
    }

    static bool ended(QProcess &app)
    {
        return QTest::qWaitFor([&] { return app.state() == QProcess::NotRunning; }, exitWaitMs);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(KeyringSession::isServing(), KeyringSession::notServing);
        QVERIFY(_home.isValid());
        QVERIFY(QDir().mkpath(path("run")));
        QVERIFY(QFile::setPermissions(path("run"),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QVERIFY(_hub.start());
        _server =
                std::make_unique<KamailioServer>(QList<KamailioServer::User>{{"alice", "alicepw"}});
        QVERIFY2(_server->start(), qPrintable(_server->problem()));
        storeAccount();
    }

    void cleanupTestCase() { _server.reset(); }

    void signalsEndTheAppAsClosingTheWindowDoes_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("name");
        QTest::newRow("SIGTERM (logout, shutdown, kill)") << int(SIGTERM) << "SIGTERM";
        QTest::newRow("SIGINT (Ctrl+C)") << int(SIGINT) << "SIGINT";
        QTest::newRow("SIGHUP (terminal closed)") << int(SIGHUP) << "SIGHUP";
    }

    void signalsEndTheAppAsClosingTheWindowDoes()
    {
        QFETCH(int, signal);
        QFETCH(QString, name);
        const int registrations = appLog().count(registeredLine);
        const int unregistrations = _server->unregistrations("alice");
        std::unique_ptr<QProcess> app = start();
        QVERIFY2(app->waitForStarted(), qPrintable(app->errorString()));
        QVERIFY2(waitRegistered(registrations), qPrintable(appLog() + app->readAll()));
        QCOMPARE(engineFolders().size(), 1);

        QCOMPARE(::kill(pid_t(app->processId()), signal), 0);
        QVERIFY2(ended(*app), qPrintable(appLog()));
        QCOMPARE(app->exitStatus(), QProcess::NormalExit);
        QCOMPARE(app->exitCode(), 0);
        QVERIFY2(_server->unregistrations("alice") > unregistrations, qPrintable(_server->log()));
        QVERIFY2(engineFolders().isEmpty(), qPrintable(engineFolders().join(' ')));
        QVERIFY(appLog().contains("quit: " + name + " — SIP の登録を解除してから終了する"));
        QVERIFY(appLog().contains("quit: SIP エンジン停止 — 終了する"));
    }

    void aKilledAppsFolderGoesAtTheNextStart()
    {
        const int registrations = appLog().count(registeredLine);
        std::unique_ptr<QProcess> killed = start();
        QVERIFY2(killed->waitForStarted(), qPrintable(killed->errorString()));
        QVERIFY2(waitRegistered(registrations), qPrintable(appLog() + killed->readAll()));
        const qint64 killedPid = killed->processId();
        QCOMPARE(::kill(pid_t(killedPid), SIGKILL), 0);
        QVERIFY(ended(*killed));
        const QStringList left = engineFolders();
        QCOMPARE(left.size(), 1);
        QVERIFY(left.first().startsWith(QStringLiteral("tamsel-sip-%1-").arg(killedPid)));
        // What it left holds neither the password nor its hash.
        QDirIterator files(path("run/" + left.first()), QDir::Files | QDir::NoSymLinks,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            if (file.fileName().endsWith(".wav"))
                continue;
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray text = file.readAll();
            QVERIFY2(!text.contains("alicepw") && !text.contains("ha1"),
                     qPrintable(file.fileName()));
        }

        const int before = appLog().count(registeredLine);
        std::unique_ptr<QProcess> next = start();
        QVERIFY2(next->waitForStarted(), qPrintable(next->errorString()));
        QVERIFY2(waitRegistered(before), qPrintable(appLog() + next->readAll()));
        const QStringList now = engineFolders();
        QCOMPARE(now.size(), 1);
        QVERIFY(now.first().startsWith(QStringLiteral("tamsel-sip-%1-").arg(next->processId())));
        QVERIFY(appLog().contains("removed the folder of an engine that ended without removing it: "
                                  + path("run/" + left.first())));
        QCOMPARE(::kill(pid_t(next->processId()), SIGTERM), 0);
        QVERIFY(ended(*next));
        QVERIFY(engineFolders().isEmpty());
    }

    // A keyring that answers the first password read 11 s late, past the app's 10-s bound (it
    // was still locked when the app asked): the answer is used when it comes, the key store is
    // asked again, and the account registers in that run, within 45 s of the start.
    void aPasswordReadAnsweredLateRegistersInThatRun()
    {
        const int registrations = appLog().count(registeredLine);
        const int silences = appLog().count(silentKeyStoreLine);
        QElapsedTimer clock;
        std::unique_ptr<QProcess> app;
        {
            const KeyringSession::Pause pause;
            QVERIFY(pause.isPaused());
            app = start();
            clock.start();
            QVERIFY2(app->waitForStarted(), qPrintable(app->errorString()));
            // The app's bound passes; the keyring answers a second later.
            QVERIFY2(QTest::qWaitFor([&] { return appLog().count(silentKeyStoreLine) > silences; },
                                     20000),
                     qPrintable(appLog()));
            QTest::qWait(1000);
        }
        QVERIFY2(QTest::qWaitFor([&] { return appLog().count(registeredLine) > registrations; },
                                 int(45000 - clock.elapsed())),
                 qPrintable(appLog() + app->readAll()));
        QVERIFY2(clock.elapsed() < 45000, qPrintable(QString::number(clock.elapsed())));
        qInfo().noquote() << "registered" << clock.elapsed() << "ms after the start";
        QVERIFY(appLog().contains(
                QStringLiteral("KeychainSecureStore: 鍵ストアが遅れて応答しました")));
        QCOMPARE(::kill(pid_t(app->processId()), SIGTERM), 0);
        QVERIFY2(ended(*app), qPrintable(appLog()));
    }

    // A registrar gone since the registration cannot hold the exit: the unregistration gets no
    // answer, and the app still ends, cleanly and with its folder removed, within its bound.
    // (Last: the registrar stays stopped.)
    void aGoneRegistrarCannotHoldTheExit()
    {
        const int registrations = appLog().count(registeredLine);
        std::unique_ptr<QProcess> app = start();
        QVERIFY2(app->waitForStarted(), qPrintable(app->errorString()));
        QVERIFY2(waitRegistered(registrations), qPrintable(appLog() + app->readAll()));
        _server->stop();
        QCOMPARE(::kill(pid_t(app->processId()), SIGTERM), 0);
        QVERIFY2(ended(*app), qPrintable(appLog()));
        QCOMPARE(app->exitStatus(), QProcess::NormalExit);
        QCOMPARE(app->exitCode(), 0);
        QVERIFY2(engineFolders().isEmpty(), qPrintable(engineFolders().join(' ')));
    }
};

TAMSEL_TEST(AppQuitProcessTest)
#include "app_quit_process_test.moc"

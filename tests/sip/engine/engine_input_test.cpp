#include "engine_test_helpers.h"

#include "support/advanced_settings_sample.h"
#include "support/local_ports.h"
#include "support/test_registry.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

// What the engine does with bad input and without any server: clear failures, never a crash,
// and no secrets or stray files left behind.
class EngineInputTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void unknownMethodFails()
    {
        SipEngineModule engine;
        const auto failure = engineFailure(engine, "reboot");
        QVERIFY(failure);
        QCOMPARE(failure->code(), QString("UNKNOWN_METHOD"));
        QVERIFY(failure->message().contains("reboot"));
    }

    void methodsBeforeInitialize()
    {
        SipEngineModule engine;
        for (const QString method : {"register", "call", "answer", "warmUpAudio"}) {
            const auto failure = engineFailure(engine, method, registerArguments("a", "b"));
            QVERIFY2(failure, qPrintable(method));
            QCOMPARE(failure->code(), QString("NOT_INITIALIZED"));
        }
        QCOMPARE(invokeEngine(engine, "hasActiveCall"), QVariant(false));
        invokeEngine(engine, "hangup");  // nothing to hang up: no failure
        invokeEngine(engine, "dispose"); // nothing to shut down, no failure
    }

    void badInitializeArguments_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value"); // invalid QVariant: key removed
        QTest::newRow("port as text") << "serverPort" << QVariant("5060");
        QTest::newRow("port out of range") << "serverPort" << QVariant(70000);
        QTest::newRow("fractional port") << "serverPort" << QVariant(5060.5);
        QTest::newRow("unknown transport") << "transport" << QVariant("sctp");
        QTest::newRow("transport upper case") << "transport" << QVariant("UDP");
        QTest::newRow("bad cert flag as number") << "allowBadCert" << QVariant(1);
        QTest::newRow("codecs as text") << "codecs" << QVariant("PCMU/8000");
        QTest::newRow("codec not a text") << "codecs" << QVariant(QVariantList{1, 2});
        QTest::newRow("no codecs") << "codecs" << QVariant(QStringList{});
        QTest::newRow("unknown dtmf mode") << "dtmfMode" << QVariant("sipinfo");
        QTest::newRow("missing user agent") << "userAgent" << QVariant();
    }

    void badInitializeArguments()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        SipEngineModule engine;
        QVariantMap arguments = initializeArguments(5060);
        if (value.isValid())
            arguments[key] = value;
        else
            arguments.remove(key);
        const auto failure = engineFailure(engine, "initialize", arguments);
        QVERIFY(failure);
        QCOMPARE(failure->code(), QString("INVALID_ARGUMENT"));
        QVERIFY2(failure->message().contains(key), qPrintable(failure->message()));
        // The engine is still usable.
        invokeEngine(engine, "initialize", initializeArguments(5060));
        invokeEngine(engine, "dispose");
    }

    // Call control without a call, a call without an account, an unroutable destination,
    // wrongly typed arguments: each fails on its own, and the engine goes on. A destination
    // with SIP headers is refused before anything is sent.
    void callControlFailures()
    {
        SipEngineModule engine;
        const quint16 closed = LocalPorts::freeUdpAndTcp();
        invokeEngine(engine, "initialize", initializeArguments(closed, "tcp"));

        struct Case
        {
            QString method;
            QVariantMap arguments;
            QString code;
        };
        const QList<Case> beforeRegister = {
                {"call", {{"destination", "1000"}}, "NO_ACCOUNT"},
                {"call", {{"destination", "1000"}, {"accountId", "org"}}, "UNKNOWN_ACCOUNT"},
                {"register", {{"username", "alice"}}, "INVALID_ARGUMENT"},
                {"register", registerArguments("", "x"), "INVALID_ARGUMENT"},
        };
        for (const Case &c : beforeRegister) {
            const auto failure = engineFailure(engine, c.method, c.arguments);
            QVERIFY2(failure, qPrintable(c.method));
            QCOMPARE(failure->code(), c.code);
        }

        EngineEventLog events(engine);
        invokeEngine(engine, "register", registerArguments("alice", "alicepw"));
        const QList<Case> withAccount = {
                {"answer", {}, "NO_CALL"},
                {"setHold", {{"hold", true}}, "NO_CALL"},
                {"setHold", {{"hold", "yes"}}, "INVALID_ARGUMENT"},
                {"sendDtmf", {{"digit", "5"}}, "NO_CALL"},
                {"sendDtmf", {{"digit", "+"}}, "INVALID_ARGUMENT"},
                {"sendDtmf", {{"digit", "12"}}, "INVALID_ARGUMENT"},
                {"transfer", {{"destination", "2000"}}, "NO_CALL"},
                {"transfer", {}, "INVALID_ARGUMENT"},
                {"call", {{"destination", "   "}}, "INVALID_ARGUMENT"},
                {"call", {{"destination", 1000}}, "INVALID_ARGUMENT"},
                {"call", {{"destination", "sip:"}}, "INVALID_DESTINATION"},
                {"call", {{"destination", "sip:@"}}, "INVALID_DESTINATION"},
                {"call", {{"destination", "sip:1000@127.0.0.1?X-A=1"}}, "INVALID_DESTINATION"},
                {"call",
                 {{"destination", "1000@127.0.0.1?Route=%3Csip:10.9.9.9%3Blr%3E"}},
                 "INVALID_DESTINATION"},
                {"call", {{"destination", "1000"}, {"accountId", 7}}, "INVALID_ARGUMENT"},
                {"unregisterAccount", {}, "INVALID_ARGUMENT"},
        };
        for (const Case &c : withAccount) {
            const auto failure = engineFailure(engine, c.method, c.arguments);
            QVERIFY2(failure, qPrintable(c.method));
            QVERIFY2(failure->code() == c.code,
                     qPrintable(c.method + ": " + failure->code() + " " + failure->message()));
        }
        QCOMPARE(invokeEngine(engine, "hasActiveCall"), QVariant(false));
        // Neither hanging up without a call nor removing an account that was never added is a
        // failure.
        invokeEngine(engine, "hangup");
        invokeEngine(engine, "unregisterAccount", {{"accountId", "never"}});
        QVERIFY(events.waitForRegistration({"FAILED"}, 15000));
        invokeEngine(engine, "dispose");
    }

    // The engine's log reaches the app, without the password or any authorization header, and
    // says which codecs it skipped.
    void logEventsHoldNoSecrets()
    {
        SipEngineModule engine;
        EngineEventLog events(engine);
        const quint16 closed = LocalPorts::freeUdpAndTcp();
        invokeEngine(engine, "initialize",
                     initializeArguments(closed, "tcp", false, "auto",
                                         {"iLBC/8000", "PCMU/8000", "G722/8000"}));
        const QString password = "Sup3r-Secret-pw";
        invokeEngine(engine, "register", registerArguments("alice", password));
        const auto failed = events.waitForRegistration({"FAILED"}, 15000);
        QVERIFY2(failed, qPrintable(events.dump()));
        invokeEngine(engine, "dispose");

        const QStringList logs = events.logMessages();
        QVERIFY(!logs.isEmpty());
        QVERIFY2(std::any_of(logs.begin(), logs.end(),
                             [](const QString &line) {
                                 return line.contains("iLBC/8000") && line.contains("skipped");
                             }),
                 qPrintable(logs.join('\n')));
        for (const QVariantMap &event : events.events()) {
            for (const QVariant &value : event) {
                QVERIFY(!value.toString().contains(password));
                QVERIFY(!value.toString().contains("Authorization", Qt::CaseInsensitive));
            }
        }
    }

    // The stack's files live in a private folder of the user's runtime folder, named after the
    // process, that dispose removes; nothing is written to the user's home defaults. The folders
    // that ended processes left are removed at the next start, and nothing else.
    void keepsFilesPrivate()
    {
        QTemporaryDir runtime;
        QVERIFY(runtime.isValid());
        const QByteArray runtimeBefore = qgetenv("XDG_RUNTIME_DIR");
        const auto restore = qScopeGuard([&] { qputenv("XDG_RUNTIME_DIR", runtimeBefore); });
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        // What a killed process left, beside what must stay: a running process's folder, one of
        // another form, and a link named like a dead process's folder.
        QProcess ended;
        ended.start("true");
        QVERIFY(ended.waitForFinished());
        const QString dead = runtime.filePath("tamsel-sip-%1-a1B2c3").arg(ended.processId());
        const QString running = runtime.filePath("tamsel-sip-%1-d4E5f6").arg(getppid());
        const QString other = runtime.filePath("tamsel-sip-notapid");
        const QString linked = runtime.filePath("tamsel-sip-%1-g7H8i9").arg(ended.processId());
        for (const QString &folder : {dead, running, other})
            QVERIFY(QDir().mkpath(folder + "/line-1/plugins"));
        QFile config(dead + "/line-1/linphonerc");
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write("[auth_info_0]\nha1=0123456789abcdef\n");
        config.close();
        // A link inside is removed, not followed.
        QVERIFY(QFile::link(running, dead + "/line-1/plugins/elsewhere"));
        QVERIFY(QFile::link(running, linked));

        const QString homeConfig = QDir::home().filePath(".linphonerc");
        const bool hadHomeConfig = QFileInfo::exists(homeConfig);
        SipEngineModule engine;
        EngineEventLog events(engine);
        invokeEngine(engine, "initialize", initializeArguments(LocalPorts::freeUdpAndTcp(), "tcp"));
        invokeEngine(engine, "register", registerArguments("alice", "x"));
        const auto initialized = [](const QVariantMap &event) {
            return event.value("message").toString().contains("initialized with");
        };
        QVERIFY2(events.waitFor(initialized, 15000), qPrintable(events.logMessages().join('\n')));
        const QString folder = events.engineFolder();
        QVERIFY2(!folder.isEmpty(), qPrintable(events.logMessages().join('\n')));
        QVERIFY2(folder.startsWith(runtime.filePath("tamsel-sip-%1-").arg(getpid())),
                 qPrintable(folder));
        QCOMPARE(QFileInfo(folder).permissions()
                         & ~QFile::Permissions(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY(QFileInfo::exists(folder + "/line-1/linphonerc"));
        QVERIFY(!QFileInfo::exists(dead));
        for (const QString &kept : {running, other, linked, running + "/line-1/plugins"})
            QVERIFY2(QFileInfo::exists(kept), qPrintable(kept));
        QVERIFY(QFileInfo(linked).isSymLink());
        QVERIFY2(events.logMessages().filter("removed the folder of an engine").size() == 1,
                 qPrintable(events.logMessages().join('\n')));
        invokeEngine(engine, "dispose");
        QVERIFY(!QFileInfo::exists(folder));
        QCOMPARE(QFileInfo::exists(homeConfig), hadHomeConfig);

        // Without a runtime folder of the user's own, the temporary folder.
        qputenv("XDG_RUNTIME_DIR", "relative/run");
        const qsizetype before = events.size();
        invokeEngine(engine, "initialize", initializeArguments(LocalPorts::freeUdpAndTcp(), "tcp"));
        QVERIFY(events.waitFor(initialized, 15000, before));
        QVERIFY2(events.engineFolder().startsWith(QDir::tempPath() + "/tamsel-sip-"),
                 qPrintable(events.engineFolder()));
        invokeEngine(engine, "dispose");
    }

    // Calls issued without waiting are served in order: an initialize right behind a dispose
    // finds the engine shut down and starts it again.
    void callsAreServedInOrder()
    {
        SipEngineModule engine;
        invokeEngine(engine, "initialize", initializeArguments(LocalPorts::freeUdpAndTcp(), "tcp"));
        invokeEngine(engine, "register", registerArguments("alice", "x"));
        QCoro::Task<QVariant> dispose = engine.invoke("dispose", {});
        QCoro::Task<QVariant> initialize = engine.invoke(
                "initialize", initializeArguments(LocalPorts::freeUdpAndTcp(), "tcp"));
        QCoro::Task<QVariant> registered =
                engine.invoke("register", registerArguments("alice", "x"));
        QVERIFY(engineAnswer(std::move(dispose), "dispose", 10000));
        QVERIFY(engineAnswer(std::move(initialize), "initialize", 10000));
        QVERIFY(engineAnswer(std::move(registered), "register", 10000));
        invokeEngine(engine, "dispose");
    }

    // The engine can go away (replaced by another one) while a call waits for its cores to
    // stop; the waiting call then ends without touching it, and every call queued behind it
    // fails with "disposed" once the engine is gone (from the event loop, never inside the
    // engine's destructor).
    void destroyedWhileCoresStop_data()
    {
        QTest::addColumn<QString>("method");
        QTest::newRow("dispose") << "dispose";
        QTest::newRow("initialize again") << "initialize";
    }

    void destroyedWhileCoresStop()
    {
        QFETCH(QString, method);
        auto engine = std::make_unique<SipEngineModule>();
        const QVariantMap initialize = initializeArguments(LocalPorts::freeUdpAndTcp(), "tcp");
        invokeEngine(*engine, "initialize", initialize);
        invokeEngine(*engine, "register", registerArguments("alice", "x"));
        QCoro::Task<QVariant> waiting =
                engine->invoke(method, method == "initialize" ? initialize : QVariantMap());
        TaskRunnerDetail::Outcome queued[2];
        std::optional<QVariant> answers[2];
        auto first = TaskRunnerDetail::collect(engine->invoke("hasActiveCall", {}), &queued[0],
                                               &answers[0]);
        auto second = TaskRunnerDetail::collect(
                engine->invoke("register", registerArguments("alice", "x")), &queued[1],
                &answers[1]);
        engine.reset();
        QVERIFY(!queued[0].done && !queued[1].done);
        QVERIFY(engineAnswer(std::move(waiting), method, 10000));
        for (const TaskRunnerDetail::Outcome &outcome : queued) {
            QVERIFY(QTest::qWaitFor([&] { return outcome.done; }, 5000));
            QCOMPARE(failureCode(outcome), QStringLiteral("disposed"));
        }
        // A new engine works as before.
        SipEngineModule next;
        invokeEngine(next, "initialize", initialize);
        invokeEngine(next, "register", registerArguments("alice", "x"));
        invokeEngine(next, "dispose");
    }

    // Every technical setting of the key table is read by the engine, strictly, in each method
    // that carries it: sent as a value of no kind the engine takes, or left out, it is refused
    // by name. A setting the engine's reader skipped would be taken silently at the engine's
    // own default.
    void everyTechnicalSettingIsReadByTheEngine_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("method");
        QTest::addColumn<bool>("leftOut");
        for (const AdvancedSettings::Key &key : AdvancedSettings::keys()) {
            for (const QString &method : engineMethodsOf(key.enginePart)) {
                QTest::addRow("%s, %s", key.engineKey, qPrintable(method))
                        << QString(key.engineKey) << method << false;
                QTest::addRow("%s, %s, left out", key.engineKey, qPrintable(method))
                        << QString(key.engineKey) << method << true;
            }
        }
    }

    void everyTechnicalSettingIsReadByTheEngine()
    {
        QFETCH(QString, key);
        QFETCH(QString, method);
        QFETCH(bool, leftOut);
        const quint16 closed = LocalPorts::freeUdpAndTcp();
        QVariantMap arguments = method == "initialize" ? initializeArguments(closed)
                : method == "register"
                ? registerArguments("alice", "alicepw")
                : registerAccountArguments("second", "bob", "bobpw", closed, "udp", false);
        QVERIFY2(arguments.contains(key), qPrintable("the test sends no " + key));
        if (leftOut)
            arguments.remove(key);
        else
            arguments.insert(key, QVariantMap{{"kind", "none the engine takes"}});
        SipEngineModule engine;
        if (method != "initialize")
            invokeEngine(engine, "initialize", initializeArguments(closed));
        const auto failure = engineFailure(engine, method, arguments);
        QVERIFY2(failure,
                 qPrintable(method + " took " + key
                            + (leftOut ? " left out" : " of the wrong kind")));
        QCOMPARE(failure->code(), QString("INVALID_ARGUMENT"));
        QVERIFY2(failure->message().startsWith(method + ": " + key + " "),
                 qPrintable(failure->message()));
        invokeEngine(engine, "dispose");
    }

private:
    // The code of the engine failure a finished call ended with.
    static QString failureCode(const TaskRunnerDetail::Outcome &outcome)
    {
        if (!outcome.error)
            return QStringLiteral("no failure");
        try {
            std::rethrow_exception(outcome.error);
        } catch (const PlatformException &failure) {
            return failure.code();
        } catch (...) { }
        return QStringLiteral("not an engine failure");
    }
};

TAMSEL_TEST(EngineInputTest)
#include "engine_input_test.moc"

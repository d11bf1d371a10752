#include "engine_test_helpers.h"

#include "support/log_capture.h"
#include "support/test_registry.h"

#include "sip/engine/engine_error_code.h"
#include "utils/task_outcome.h"
#include "utils/unawaited.h"

#include <QFile>
#include <QLibraryInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString unavailableLine = QStringLiteral("sip engine: module unavailable: ");

// Records the code each call answered, in the order the answers came.
QCoro::Task<> noteAnswer(QCoro::Task<QVariant> call, QString name, QStringList *answers)
{
    const TaskOutcome<QVariant> outcome = co_await outcomeOf(std::move(call));
    QString code = QStringLiteral("ok");
    try {
        if (outcome.failure)
            std::rethrow_exception(outcome.failure);
    } catch (const PlatformException &error) {
        code = error.code();
    } catch (...) {
        code = QStringLiteral("other");
    }
    answers->append(name + QLatin1Char('=') + code);
}

} // namespace

// The engine channel in front of the engine's module: loaded on demand from the file the build
// made, calls made meanwhile kept in order, and a clear failure when the module is missing or
// is not one.
class SipEngineModuleTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void unloadableModuleFailsEveryCallClearly_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("problem");
        QTest::newRow("missing (renamed away)") << "missing"
                                                << "";
        QTest::newRow("not a library") << "text"
                                       << "";
        QTest::newRow("a library without the entry") << "qt"
                                                     << "tamselCreateSipEngine";
    }

    void unloadableModuleFailsEveryCallClearly()
    {
        QFETCH(QString, kind);
        QFETCH(QString, problem);
        QTemporaryDir folder;
        QString path = folder.filePath("libtamsel_sip_engine.so");
        if (kind == "missing") {
            const QString built = SipEngineModule::defaultPath();
            QVERIFY(QFile::exists(built));
            QVERIFY(QFile::copy(built, folder.filePath("libtamsel_sip_engine.so.moved")));
        } else if (kind == "text") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("not a shared library\n");
        } else {
            path = QLibraryInfo::path(QLibraryInfo::LibrariesPath) + "/libQt6Test.so.6";
        }
        LogCapture log;
        SipEngineModule module(path);
        QSignalSpy finished(&module, &SipEngineModule::loadFinished);

        for (int attempt = 0; attempt < 2; ++attempt) {
            const auto failure = engineFailure(module, "initialize", initializeArguments(5060));
            QVERIFY(failure);
            QCOMPARE(failure->code(), QString(EngineErrorCode::moduleUnavailable));
            QVERIFY2(failure->message().contains(path), qPrintable(failure->message()));
            QVERIFY2(failure->message().contains(problem), qPrintable(failure->message()));
        }
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.first().first().toBool(), false);
        QVERIFY(!module.isLoaded());
        // Logged once, with the path, whatever the number of calls.
        QCOMPARE(log.count(unavailableLine + path), 1);
    }

    void callsBeforeTheLoadReachTheEngineInTheirOrder()
    {
        SipEngineModule module;
        QVERIFY(!module.isLoaded());
        QStringList answers;
        // Not awaited one by one: each is issued before the module is there.
        for (const QString name : {"first", "second", "third"})
            runUnawaited(noteAnswer(module.invoke(name, {}), name, &answers));
        runUnawaited(noteAnswer(module.invoke("hasActiveCall", {}), "hasActiveCall", &answers));
        QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 4, 15000);
        QCOMPARE(answers,
                 QStringList({"first=UNKNOWN_METHOD", "second=UNKNOWN_METHOD",
                              "third=UNKNOWN_METHOD", "hasActiveCall=ok"}));
        QVERIFY(module.isLoaded());
        QCOMPARE(invokeEngine(module, "hasActiveCall"), QVariant(false));
    }

    void preloadLoadsBeforeAnyCall()
    {
        SipEngineModule module;
        QSignalSpy finished(&module, &SipEngineModule::loadFinished);
        module.preload();
        module.preload();
        QVERIFY(finished.wait(15000));
        QCOMPARE(finished.first().first().toBool(), true);
        QVERIFY(module.isLoaded());
        QCOMPARE(finished.size(), 1);
    }

    void callsWaitingForAModuleGoneFailAsDisposed()
    {
        auto module = std::make_unique<SipEngineModule>();
        QCoro::Task<QVariant> call = module->invoke("hasActiveCall", {});
        module.reset();
        try {
            runTask(std::move(call), 15000);
            QFAIL("the call answered without an engine");
        } catch (const PlatformException &error) {
            QCOMPARE(error.code(), QString(EngineErrorCode::disposed));
        }
    }

    // A process that ends with its engine running (the process-wide channel is released only
    // then) ends cleanly, although requests that arrived meanwhile are still read while the
    // engine stops. Repeated, as what goes wrong there is reading what exit has already torn
    // down, which shows only now and then.
    void anEngineLeftRunningEndsWithTheProcess_data()
    {
        QTest::addColumn<QStringList>("modes");
        QTest::newRow("datagrams waiting") << QStringList();
        QTest::newRow("refused datagrams waiting") << QStringList{"refused"};
        QTest::newRow("a dispose under way") << QStringList{"disposing"};
        QTest::newRow("refused datagrams, a dispose under way")
                << QStringList{"refused", "disposing"};
    }

    void anEngineLeftRunningEndsWithTheProcess()
    {
        QFETCH(QStringList, modes);
        for (int run = 0; run < 3; ++run) {
            QProcess app;
            app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            app.start(QStringLiteral(TAMSEL_ENGINE_LEFT_AT_EXIT_APP), modes);
            QVERIFY(app.waitForFinished(30000));
            QCOMPARE(app.readAllStandardOutput().trimmed(), QByteArray("left"));
            QCOMPARE(app.exitStatus(), QProcess::NormalExit);
            QCOMPARE(app.exitCode(), 0);
        }
    }
};

TAMSEL_TEST(SipEngineModuleTest)

#include "sip_engine_module_test.moc"

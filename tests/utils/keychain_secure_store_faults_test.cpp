#include "support/log_capture.h"
#include "support/preferences_fixture.h"
#include "support/scripted_key_store.h"
#include "support/secure_store_result_text.h"
#include "support/task_runner.h"
#include "support/test_registry.h"

#include "utils/keychain_secure_store.h"

#include <QElapsedTimer>
#include <QTest>

using namespace std::chrono_literals;

namespace {

using Fault = ScriptedKeyStore::Fault;
using Operation = ScriptedKeyStore::Operation;
using Outcome = SecureStoreResult::Outcome;

const QString key = QStringLiteral("sip_account_password:a");
constexpr auto bound = 100ms;
constexpr auto lateBy = 300ms;

QCoro::Task<SecureStoreResult> call(SecureStore &store, Operation operation)
{
    switch (operation) {
    case Operation::read:
        co_return co_await store.read(key);
    case Operation::write:
        co_return co_await store.write(key, QStringLiteral("new"));
    case Operation::remove:
        co_return co_await store.remove(key);
    }
    co_return SecureStoreResult::done();
}

} // namespace

Q_DECLARE_METATYPE(ScriptedKeyStore::Fault)
Q_DECLARE_METATYPE(ScriptedKeyStore::Operation)
Q_DECLARE_METATYPE(SecureStoreResult)
Q_DECLARE_METATYPE(std::chrono::milliseconds)

// The desktop store over a key store that refuses, withholds or delays chosen calls: what a
// failed call leaves, for the rest of the run and after a restart, and how the store finds out
// once the key store answers. Needs no session bus.
class KeychainSecureStoreFaultsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The key holds "old"; one call meets the fault, and the key store then answers (a withheld
    // call is released). What the store answers then for a read the key store refuses (so only
    // what the run knows counts), and what a restart reads.
    void aFailedCallLeavesOnlyWhatTheKeyStoreDid_data()
    {
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<SecureStoreResult>("runReads");
        QTest::addColumn<SecureStoreResult>("restartReads");
        QTest::addColumn<bool>("answersAgain");

        const auto old = SecureStoreResult::done("old");
        const auto written = SecureStoreResult::done("new");
        const auto gone = SecureStoreResult::done();
        const auto refused = SecureStoreResult::refused("error 5: refused (scripted)");
        QTest::newRow("read refused: nothing known")
                << Operation::read << Fault::refuse << Outcome::refused << refused << old << false;
        QTest::newRow("read withheld, then answered: used when it comes")
                << Operation::read << Fault::withhold << Outcome::unanswered << old << old << true;
        QTest::newRow("read answered late: used when it comes")
                << Operation::read << Fault::late << Outcome::unanswered << old << old << true;
        QTest::newRow("write refused: this run only")
                << Operation::write << Fault::refuse << Outcome::refused << written << old << false;
        QTest::newRow("write withheld, then carried out: lasting")
                << Operation::write << Fault::withhold << Outcome::unanswered << written << written
                << true;
        QTest::newRow("write answered late: lasting")
                << Operation::write << Fault::late << Outcome::unanswered << written << written
                << true;
        QTest::newRow("removal refused: this run only")
                << Operation::remove << Fault::refuse << Outcome::refused << gone << old << false;
        QTest::newRow("removal withheld, then carried out: lasting")
                << Operation::remove << Fault::withhold << Outcome::unanswered << gone << gone
                << true;
        QTest::newRow("removal answered late: lasting")
                << Operation::remove << Fault::late << Outcome::unanswered << gone << gone << true;
    }

    void aFailedCallLeavesOnlyWhatTheKeyStoreDid()
    {
        QFETCH(Operation, operation);
        QFETCH(Fault, fault);
        QFETCH(Outcome, outcome);
        QFETCH(SecureStoreResult, runReads);
        QFETCH(SecureStoreResult, restartReads);
        QFETCH(bool, answersAgain);

        PreferencesFixture preferences;
        LogCapture log;
        ScriptedKeyStore keyStore;
        keyStore.setValue(key, "old");
        keyStore.script(operation, key, fault, lateBy);
        KeychainSecureStore store(QString(), bound, keyStore.backend());
        const int before = SecureStore::answersAgain().value();

        QCOMPARE(runTask(call(store, operation)).outcome(), outcome);
        keyStore.clearScripts();
        keyStore.releaseWithheld();
        QTRY_COMPARE(keyStore.unansweredCount(), 0);
        QTRY_COMPARE(SecureStore::answersAgain().value() > before, answersAgain);
        QVERIFY(!store.isMemoryOnly());
        // Told as what happened: a refusal is no silence, and a late answer says so.
        QCOMPARE(log.contains("KeychainSecureStore: 鍵ストアが操作を拒否しました"),
                 fault == Fault::refuse);
        QCOMPARE(log.contains("KeychainSecureStore: 鍵ストアが応答しないため"),
                 fault != Fault::refuse);
        QCOMPARE(log.contains("KeychainSecureStore: 鍵ストアが遅れて応答しました"),
                 fault != Fault::refuse);

        keyStore.script(Operation::read, key, Fault::refuse);
        QCOMPARE(runTask(store.read(key)), runReads);
        keyStore.clearScripts();
        KeychainSecureStore restarted(QString(), bound, keyStore.backend());
        QCOMPARE(runTask(restarted.read(key)), restartReads);
        QVERIFY(!log.contains("new"));
        QVERIFY(!log.contains("old"));
    }

    // One call past its bound: nobody waits for the key store until it answers a call again,
    // but every call still goes to it. The first answer ends that; the store is never switched
    // off for the run.
    void nobodyWaitsForASilentKeyStoreUntilItAnswersAgain()
    {
        PreferencesFixture preferences;
        LogCapture log;
        ScriptedKeyStore keyStore;
        keyStore.setValue("b", "b-pw");
        keyStore.script(Operation::read, "a", Fault::withhold);
        constexpr auto longBound = 2000ms;
        KeychainSecureStore store(QString(), longBound, keyStore.backend());

        QElapsedTimer clock;
        clock.start();
        QCOMPARE(runTask(store.read("a")).outcome(), Outcome::unanswered);
        QVERIFY(clock.elapsed() >= longBound.count() * 9 / 10); // a coarse timer's leeway
        QVERIFY(store.isMemoryOnly());

        keyStore.setDelay(Operation::read, 200ms);
        clock.restart();
        QCOMPARE(runTask(store.read("b")).outcome(), Outcome::unanswered);
        QVERIFY2(clock.elapsed() < longBound.count() / 2,
                 qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(keyStore.operations(), QStringList({"read:a", "read:b"}));

        // The read of b is answered after all: the key store answers again, and what it said
        // counts; the read of a is still out, and the store waits for answers again.
        QTRY_VERIFY(!store.isMemoryOnly());
        QCOMPARE(runTask(store.read("b")), SecureStoreResult::done("b-pw"));
        keyStore.setValue("c", "c-pw");
        QCOMPARE(runTask(store.read("c")), SecureStoreResult::done("c-pw"));
        QCOMPARE(keyStore.unansweredCount(), 1);
        QCOMPARE(log.count("KeychainSecureStore: 鍵ストアが応答しないため"), 1);
    }

    // Reads of one key while one is out share it: one call, one answer for all.
    void readsOfOneKeyInFlightShareOneCall()
    {
        PreferencesFixture preferences;
        ScriptedKeyStore keyStore;
        keyStore.setValue("a", "a-pw");
        keyStore.setDelay(Operation::read, 50ms);
        KeychainSecureStore store(QString(), bound, keyStore.backend());
        TaskRunnerDetail::Outcome firstDone;
        TaskRunnerDetail::Outcome secondDone;
        std::optional<SecureStoreResult> first;
        std::optional<SecureStoreResult> second;
        auto reading = TaskRunnerDetail::collect(store.read("a"), &firstDone, &first);
        auto joining = TaskRunnerDetail::collect(store.read("a"), &secondDone, &second);
        TaskRunnerDetail::wait(firstDone, 5000);
        TaskRunnerDetail::wait(secondDone, 5000);
        QCOMPARE(*first, SecureStoreResult::done("a-pw"));
        QCOMPARE(*second, SecureStoreResult::done("a-pw"));
        QCOMPARE(keyStore.operations(), QStringList({"read:a"}));
    }

    // A store that goes while its calls wait for the key store (replaced, or the app ending):
    // each call still ends with its bound, as unanswered, and touches nothing of the store.
    void aStoreThatGoesWhileItsCallsWaitEndsThemWithTheBound()
    {
        PreferencesFixture preferences;
        ScriptedKeyStore keyStore;
        keyStore.script(Operation::read, "a", Fault::withhold);
        keyStore.script(Operation::write, "b", Fault::withhold);
        auto store = std::make_unique<KeychainSecureStore>(QString(), bound, keyStore.backend());
        TaskRunnerDetail::Outcome readDone;
        TaskRunnerDetail::Outcome writeDone;
        std::optional<SecureStoreResult> read;
        std::optional<SecureStoreResult> written;
        auto reading = TaskRunnerDetail::collect(store->read("a"), &readDone, &read);
        auto writing = TaskRunnerDetail::collect(store->write("b", "b-pw"), &writeDone, &written);
        store.reset();
        TaskRunnerDetail::wait(readDone, 5000);
        TaskRunnerDetail::wait(writeDone, 5000);
        QCOMPARE(read->outcome(), Outcome::unanswered);
        QCOMPARE(written->outcome(), Outcome::unanswered);
    }

    // A call that failed while the key store itself is fine (refused once, or ended by the key
    // store's own timeout, within the bound or past it) is not answered later: its owner asks
    // again once the key store carries out any call, and takes the answer then. A call that
    // fails again after that waits for news of the key store itself, so that a refusal that
    // stays cannot make the owners ask round and round.
    void aFailedCallIsAskedAgainOnceTheKeyStoreAnswers_data()
    {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<std::chrono::milliseconds>("delay");
        QTest::addColumn<Outcome>("outcome");
        QTest::newRow("refused") << Fault::refuse << 0ms << Outcome::refused;
        QTest::newRow("timed out by the key store") << Fault::timeOut << 0ms << Outcome::unanswered;
        QTest::newRow("timed out by the key store past the bound")
                << Fault::timeOut << 2 * bound << Outcome::unanswered;
    }

    void aFailedCallIsAskedAgainOnceTheKeyStoreAnswers()
    {
        QFETCH(Fault, fault);
        QFETCH(std::chrono::milliseconds, delay);
        QFETCH(Outcome, outcome);
        PreferencesFixture preferences;
        LogCapture log;
        ScriptedKeyStore keyStore;
        keyStore.setValue(key, "old");
        keyStore.setValue("b", "b-pw");
        keyStore.script(Operation::read, key, fault, delay, 0, 1);
        KeychainSecureStore store(QString(), bound, keyStore.backend());
        const int before = SecureStore::answersAgain().value();

        QCOMPARE(runTask(store.read(key)).outcome(), outcome);
        if (delay > bound) // the key store's timeout comes after the store's own bound
            QTRY_VERIFY(log.contains("KeychainSecureStore: 鍵ストアが遅れて応答しました"));
        QCOMPARE(SecureStore::answersAgain().value(), before);
        // A timeout says nothing of the key: never told as a refusal.
        QCOMPARE(log.contains("KeychainSecureStore: 鍵ストアが操作を拒否しました"),
                 fault == Fault::refuse);
        // Any call the key store carries out (past a bound, one nobody waits for): the owner is
        // told to ask again, once.
        runTask(store.read("b"));
        QTRY_COMPARE(SecureStore::answersAgain().value(), before + 1);
        QCOMPARE(runTask(store.read(key)), SecureStoreResult::done("old"));
        if (delay > bound)
            return; // past the bound, every call of a silent key store is its own failure

        // Failing again once asked again: only news of the key store asks once more.
        keyStore.script(Operation::read, key, fault, delay);
        KeychainSecureStore restarted(QString(), bound, keyStore.backend());
        const int restartBefore = SecureStore::answersAgain().value();
        QCOMPARE(runTask(restarted.read(key)).outcome(), outcome);
        QCOMPARE(runTask(restarted.read("b")), SecureStoreResult::done("b-pw"));
        QTRY_COMPARE(SecureStore::answersAgain().value(), restartBefore + 1);
        QCOMPARE(runTask(restarted.read(key)).outcome(), outcome);
        QCOMPARE(runTask(restarted.read("b")), SecureStoreResult::done("b-pw"));
        QTest::qWait(50); // a raise is told after the current step
        QCOMPARE(SecureStore::answersAgain().value(), restartBefore + 1);
        keyStore.announceChange();
        QTRY_COMPARE(SecureStore::answersAgain().value(), restartBefore + 2);
    }

    // A key store that restarted has forgotten the client's session: a call that finds it gone
    // opens a new session and is made once more, so that the run reaches the key store again,
    // whether or not the service was seen coming back (which raises answersAgain, as what
    // failed meanwhile may be answered now).
    void aKeyStoreThatRestartedIsReachedAgain_data()
    {
        QTest::addColumn<bool>("seenComingBack");
        QTest::newRow("seen coming back on the bus") << true;
        QTest::newRow("not seen coming back") << false;
    }

    void aKeyStoreThatRestartedIsReachedAgain()
    {
        QFETCH(bool, seenComingBack);
        PreferencesFixture preferences;
        LogCapture log;
        ScriptedKeyStore keyStore;
        keyStore.setValue(key, "old");
        KeychainSecureStore store(QString(), bound, keyStore.backend());
        QCOMPARE(runTask(store.read(key)), SecureStoreResult::done("old"));
        const int sessions = keyStore.sessionsOpened();
        const int before = SecureStore::answersAgain().value();

        keyStore.restartService(seenComingBack);
        if (seenComingBack)
            QTRY_COMPARE(SecureStore::answersAgain().value(), before + 1);
        QCOMPARE(runTask(store.write(key, "new")), SecureStoreResult::done());
        QCOMPARE(keyStore.values().value(key), QStringLiteral("new"));
        QCOMPARE(keyStore.sessionsOpened(), sessions + 1);
        QCOMPARE(runTask(store.remove(key)), SecureStoreResult::done());
        QVERIFY(!keyStore.contains(key));
        QCOMPARE(keyStore.sessionsOpened(), sessions + 1);
        QVERIFY(!store.isMemoryOnly());
        QCOMPARE(log.contains("KeychainSecureStore: 鍵ストアのセッションが失われたため"),
                 !seenComingBack);
        QVERIFY(!log.contains("KeychainSecureStore: 鍵ストアが操作を拒否しました"));
    }

    // A key store that announces a change (a keyring unlocked) may answer what it refused:
    // answersAgain rises, so that whoever waits asks again.
    void aChangeTheKeyStoreAnnouncesRaisesAnswersAgain()
    {
        PreferencesFixture preferences;
        ScriptedKeyStore keyStore;
        KeychainSecureStore store(QString(), bound, keyStore.backend());
        const int before = SecureStore::answersAgain().value();
        keyStore.announceChange();
        QTRY_COMPARE(SecureStore::answersAgain().value(), before + 1);
    }
};

TAMSEL_TEST(KeychainSecureStoreFaultsTest)
#include "keychain_secure_store_faults_test.moc"

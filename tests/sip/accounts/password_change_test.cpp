#include "support/log_capture.h"
#include "support/preferences_fixture.h"
#include "support/scripted_key_store.h"
#include "support/task_runner.h"
#include "support/test_registry.h"

#include "sip/accounts/account_list_store.h"
#include "sip/accounts/account_repository.h"
#include "sip/accounts/password_change.h"
#include "sip/accounts/password_ledger.h"
#include "utils/preferences_store.h"
#include "utils/secure_store.h"

#include <QJsonObject>
#include <QSignalBlocker>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;

namespace {

using Fault = ScriptedKeyStore::Fault;
using Operation = ScriptedKeyStore::Operation;

constexpr auto bound = 100ms;

SipAccount account(const QString &id, const QString &user, const QString &password)
{
    return SipAccount(SipAccount::Fields{.id = id,
                                         .label = id.toUpper(),
                                         .server = "pbx.example.jp",
                                         .sipUri = "sip:" + user + "@pbx.example.jp",
                                         .password = password});
}

// What the key store and the preferences hold at one moment: what a crash then leaves.
struct Moment
{
    QString when;
    QByteArray preferences;
    QHash<QString, QString> keyStore;
};

// What a start over a moment finds of one account: "absent", "asks" (its password is not
// known: it asks for it), or "<user>:<password>".
QString startOver(const Moment &moment, const QString &id)
{
    PreferencesFixture preferences(moment.preferences);
    ScriptedKeyStore keyStore;
    for (auto it = moment.keyStore.cbegin(); it != moment.keyStore.cend(); ++it)
        keyStore.setValue(it.key(), it.value());
    keyStore.install(bound);
    const QList<SipAccount> loaded = runTask(AccountRepository::loadAll());
    for (const SipAccount &found : loaded) {
        if (found.id() != id)
            continue;
        if (AccountRepository::passwordProblem(id))
            return QStringLiteral("asks");
        return found.sipUri().section(':', 1).section('@', 0, 0) + QLatin1Char(':')
                + found.password();
    }
    // An account that is not in the list leaves no entry behind.
    if (keyStore.contains(AccountRepository::passwordKeyFor(id)))
        return QStringLiteral("absent, entry left");
    return QStringLiteral("absent");
}

} // namespace

// One save's passwords as a transaction with the list (PasswordChange), against a key store that
// refuses, withholds or delays chosen calls and preferences that fail: what the save answers, and
// what a start finds after it — and after a crash at every moment in between (before each call
// of the key store and each write of the preferences). A crash leaves each account with its old
// password or its new one; a change of password for the same registration makes it ask only
// once the key store has failed the new password's write (then the old one is not its own).
class PasswordChangeTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyMomentLeavesTheOldPasswordOrTheNew_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("fault");
        // What the save does: "done", or the failure it answers.
        QTest::addColumn<QString>("answer");
        // What the next start finds of the account the save changes (as startOver tells).
        QTest::addColumn<QString>("afterwards");
        // What a start may find after a crash at any moment of the save.
        QTest::addColumn<QStringList>("anyMoment");

        const QStringList passwordChange = {"alice:old", "alice:new"};
        const QStringList addedAccount = {"absent", "alice:pw-b"};
        const QStringList otherUser = {"alice:old", "bob:new", "asks"};
        const struct
        {
            const char *change;
            QStringList anyMoment;
            QString done;     // the next start after a save that went through
            QString undone;   // after one that changed nothing
            QString heldOnly; // after one whose password the key store did not take
        } changes[] = {
                {"password change", passwordChange, "alice:new", "alice:old", "asks"},
                {"add", addedAccount, "alice:pw-b", "absent", "asks"},
                {"change of user and password", otherUser, "bob:new", "alice:old", "asks"},
        };
        for (const auto &c : changes) {
            // An added account whose password the key store has not confirmed when the list
            // stands has nothing to fall back on: a start then asks for it.
            const auto row = [&](const char *fault, const char *answer, const QString &afterwards,
                                 bool confirmedInTime = true) {
                QTest::addRow("%s, %s", c.change, fault)
                        << c.change << fault << answer << afterwards
                        << (confirmedInTime ? c.anyMoment : c.anyMoment + QStringList{"asks"});
            };
            const bool sameRegistration = QString::fromLatin1(c.change) == "password change";
            const bool added = QString::fromLatin1(c.change) == "add";
            row("no fault", "done", c.done);
            row("read before refused", "done", c.done);
            // A write the key store refused or did not answer in time leaves the old
            // password, which is not the account's any more: until the key store takes the new
            // one (in this run), a start asks for it.
            row("read before unanswered", "done", c.done, !added && !sameRegistration);
            row("write refused", "done", c.heldOnly, false);
            row("write unanswered", "done", c.heldOnly, false);
            row("write answered late", "done", c.done, false);
            row("journal not written", "preferences", c.undone);
            row("list not written", "preferences", c.undone);
            // Left with the new password of the same registration, the account keeps it.
            row("list not written, put back refused",
                sameRegistration ? "preferences" : "not undone",
                sameRegistration
                        ? c.done
                        : (QString::fromLatin1(c.change) == "add" ? c.undone
                                                                  : QStringLiteral("asks")));
        }
    }

    void everyMomentLeavesTheOldPasswordOrTheNew()
    {
        QFETCH(QString, change);
        QFETCH(QString, fault);
        QFETCH(QString, answer);
        QFETCH(QString, afterwards);
        QFETCH(QStringList, anyMoment);

        LogCapture log;
        auto preferences = std::make_unique<PreferencesFixture>();
        ScriptedKeyStore keyStore;
        keyStore.install(bound);
        const SipAccount before = account("a", "alice", "old");
        runTask(AccountRepository::saveAll({before}));
        // The save runs in a run of its own, as after a start.
        keyStore.install(bound);
        runTask(AccountRepository::loadAll());

        QList<SipAccount> accounts;
        QString changed = "a";
        if (change == "add") {
            accounts = {before, account("b", "alice", "pw-b")};
            changed = "b";
        } else {
            accounts = {account("a", change == "password change" ? "alice" : "bob", "new")};
        }
        const QString key = AccountRepository::passwordKeyFor(changed);

        QList<Moment> moments;
        const auto takeMoment = [&](const QString &when) {
            moments.append({when, preferences->fileContent(), keyStore.values()});
        };
        keyStore.setCallHook([&] {
            takeMoment(QStringLiteral("before key-store call %1 (after %2)")
                               .arg(keyStore.operations().size() + 1)
                               .arg(keyStore.operations().join(' ')));
        });
        if (fault == "read before refused")
            keyStore.script(Operation::read, key, Fault::refuse);
        else if (fault == "read before unanswered")
            keyStore.script(Operation::read, key, Fault::late, 3 * bound);
        else if (fault == "write refused")
            keyStore.script(Operation::write, key, Fault::refuse);
        else if (fault == "write unanswered")
            keyStore.script(Operation::write, key, Fault::withhold);
        else if (fault == "write answered late")
            keyStore.script(Operation::write, key, Fault::late, 3 * bound);
        else if (fault == "list not written, put back refused")
            keyStore.script(Operation::write, key, Fault::refuse, 0ms, 1);
        if (change == "add" && fault == "list not written, put back refused")
            keyStore.script(Operation::remove, key, Fault::refuse);

        // The save runs outside the store's write queue: nothing else may ask the key store
        // again meanwhile (the app's answersAgain listener would); the test asks itself below.
        const QSignalBlocker quiet(&SecureStore::answersAgain());
        const AccountListStore::Previous previous = AccountListStore::previous();
        PasswordChange save(SecureStore::instance(), accounts, previous.accounts, {}, {},
                            PasswordLedger::journal());
        const auto storeJournal = [&](const PasswordLedger::Journal &journal) {
            takeMoment("journal");
            if (fault == "journal not written")
                throw PreferencesError("scripted: the journal is not written");
            QJsonObject values;
            QStringList removed;
            PasswordLedger::putInto(values, removed, journal);
            PreferencesStore::setValues(values, removed);
        };
        const auto commit = [&](const QSet<QString> &passwordsKept,
                                const PasswordLedger::Journal &journal) {
            takeMoment("list");
            if (fault.startsWith("list not written"))
                throw PreferencesError("scripted: the list is not written");
            AccountListStore::write(AccountListStore::listText(accounts, passwordsKept),
                                    std::nullopt, {}, journal);
            takeMoment("list written");
        };
        QString answered = "done";
        try {
            runTask(save.run(storeJournal, commit), 10000);
        } catch (const SaveNotUndoneError &) {
            answered = "not undone";
        } catch (const PreferencesError &) {
            answered = "preferences";
        }
        QCOMPARE(answered, answer);
        // The late answers come, and the app asks again for what they left unknown.
        keyStore.setCallHook({});
        QTRY_COMPARE(keyStore.unansweredCount(), fault == "write unanswered" ? 1 : 0);
        runTask(AccountRepository::retryPending());
        takeMoment("end");

        for (const Moment &moment : std::as_const(moments)) {
            const QString found = startOver(moment, changed);
            QVERIFY2(anyMoment.contains(found),
                     qPrintable(moment.when + QStringLiteral(": ") + found + QStringLiteral(" ")
                                + QString::fromUtf8(moment.preferences)));
        }
        QCOMPARE(startOver(moments.last(), changed), afterwards);
        // The account the save leaves alone keeps its password at every moment.
        if (change == "add") {
            for (const Moment &moment : std::as_const(moments))
                QCOMPARE(startOver(moment, "a"), QStringLiteral("alice:old"));
        }
        QVERIFY(!log.contains("pw-b"));
    }
};

TAMSEL_TEST(PasswordChangeTest)
#include "password_change_test.moc"

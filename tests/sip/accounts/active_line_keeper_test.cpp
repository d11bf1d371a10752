#include "support/task_runner.h"
#include "support/test_registry.h"

#include "sip/accounts/active_line_keeper.h"
#include "sip/accounts/password_ledger.h"
#include "utils/completion.h"
#include "utils/unawaited.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

namespace {

SipAccount line(const QString &id, const QString &label,
                const QString &transport = QStringLiteral("UDP"))
{
    return SipAccount(SipAccount::Fields{.id = id,
                                         .label = label,
                                         .server = "pbx.example.jp",
                                         .sipUri = "sip:" + id + "@pbx.example.jp",
                                         .password = "pw",
                                         .transport = transport});
}

// The store, the engine and the session as the keeper's steps see them, with every engine
// change written down.
struct FakeLine
{
    QList<SipAccount> accounts;
    std::optional<QString> activeId;
    bool callUp = false;
    bool loggedIn = true;
    bool loginUnknown = false;
    bool lent = false;
    bool logoutFollows = false;
    // Set: the next registration is held until it is completed.
    std::optional<Completion> gate;
    QStringList calls;
    // How often the extension was brought up to date.
    int extensionAsks = 0;
    // The active account is read on its own before the store (readActive), its password known
    // unless `activePasswordUnknown`; the store answers once `storeGate`, when set, completes.
    bool readsActiveFirst = false;
    bool activePasswordUnknown = false;
    std::optional<Completion> storeGate;

    ActiveLineKeeper::Steps steps()
    {
        ActiveLineKeeper::Steps steps;
        steps.readStore = [this]() -> QCoro::Task<ActiveLineKeeper::StoredLine> {
            if (storeGate) {
                const Completion held = *storeGate;
                co_await held.wait();
            }
            ActiveLineKeeper::StoredLine stored;
            stored.accounts = accounts;
            stored.activeId = activeId;
            co_return stored;
        };
        if (readsActiveFirst)
            steps.readActive = [this]() -> QCoro::Task<std::optional<SipAccount>> {
                if (!activeId || activePasswordUnknown)
                    co_return std::nullopt;
                // A copy: co_return moves from the lvalue it is given.
                co_return std::optional<SipAccount>(account(*activeId));
            };
        steps.storeActiveId = [this](std::optional<QString> id) -> QCoro::Task<> {
            activeId = id;
            calls.append("store:" + id.value_or("none"));
            co_return;
        };
        steps.callUp = [this]() -> QCoro::Task<bool> { co_return callUp; };
        steps.unregister = [this]() -> QCoro::Task<> {
            calls.append("unregister");
            co_return;
        };
        steps.registerPrimary = [this](SipAccount account) -> QCoro::Task<> {
            calls.append("register:" + account.label());
            if (gate) {
                const Completion held = *gate;
                gate.reset();
                co_await held.wait();
            }
        };
        steps.ensureExtension = [this](QList<SipAccount>,
                                       std::optional<SipAccount>) -> QCoro::Task<> {
            ++extensionAsks;
            co_return;
        };
        steps.loggedIn = [this] { return loggedIn; };
        steps.loginUnknown = [this] { return loginUnknown; };
        steps.lent = [this] { return lent; };
        steps.replacedSoon = [this] { return logoutFollows; };
        return steps;
    }

    SipAccount &account(const QString &id)
    {
        for (SipAccount &account : accounts) {
            if (account.id() == id)
                return account;
        }
        throw std::runtime_error("no such account");
    }

    void change(const QString &id, const std::function<void(SipAccount::Fields &)> &edit)
    {
        SipAccount::Fields fields = account(id).fields();
        edit(fields);
        account(id) = SipAccount(fields);
    }
};

QCoro::Task<> awaited(QCoro::Task<ActiveLineKeeper::Result> pass)
{
    co_await std::move(pass);
}

void start(QCoro::Task<ActiveLineKeeper::Result> pass)
{
    runUnawaited(awaited(std::move(pass)));
}

// One step of a script: what happens, as the phone screen would pass it on.
void play(FakeLine &fake, ActiveLineKeeper &keeper, const QString &step)
{
    const auto ask = [&keeper](ActiveLineKeeper::Ask why) { start(keeper.bring(why)); };
    if (step == "follow") {
        ask(ActiveLineKeeper::Ask::follow);
    } else if (step == "again") {
        ask(ActiveLineKeeper::Ask::again);
    } else if (step.startsWith("choose ")) {
        const QString id = step.mid(7);
        fake.activeId = id == "none" ? std::nullopt : std::optional<QString>(id);
        ask(ActiveLineKeeper::Ask::choose);
    } else if (step.startsWith("edit ")) {
        fake.change(step.mid(5), [](SipAccount::Fields &f) { f.password = "new-pw"; });
        ask(ActiveLineKeeper::Ask::follow);
    } else if (step.startsWith("rename ")) {
        fake.change(step.mid(7), [](SipAccount::Fields &f) { f.label += "（改）"; });
        ask(ActiveLineKeeper::Ask::follow);
    } else if (step.startsWith("tcp ")) {
        fake.change(step.mid(4), [](SipAccount::Fields &f) { f.transport = "TCP"; });
        ask(ActiveLineKeeper::Ask::follow);
    } else if (step.startsWith("delete ")) {
        // The store made the next line active under a login held then: the first kept
        // account, as every password here is known.
        const QString id = step.mid(7);
        fake.accounts.removeIf([&id](const SipAccount &a) { return a.id() == id; });
        if (fake.activeId == id)
            fake.activeId = fake.accounts.isEmpty() ? std::nullopt
                                                    : std::optional(fake.accounts.first().id());
        ask(ActiveLineKeeper::Ask::follow);
    } else if (step == "call") {
        fake.callUp = true;
    } else if (step == "hang up") {
        fake.callUp = false;
        start(keeper.callEnded());
    } else if (step == "logout pending") {
        fake.logoutFollows = true;
    } else if (step == "logout abandoned") {
        fake.logoutFollows = false;
        start(keeper.callEnded());
    } else if (step == "logged out") {
        fake.loggedIn = false;
    } else if (step == "login unknown") {
        fake.loggedIn = false;
        fake.loginUnknown = true;
    } else if (step == "login known") {
        fake.loginUnknown = false;
        fake.loggedIn = true;
        ask(ActiveLineKeeper::Ask::follow);
    } else if (step == "known to be logged out") {
        fake.loginUnknown = false;
        ask(ActiveLineKeeper::Ask::follow);
    } else if (step == "lend") {
        fake.lent = true;
    } else if (step == "hold") {
        fake.gate = Completion();
    } else if (step == "release") {
        // The held registration is the one the gate was handed to.
        return;
    } else {
        QFAIL(qPrintable("unknown step " + step));
    }
}

} // namespace

// The line keeper against fake steps: which asks, in which order and around which calls, change
// the engine how. Each script starts with 会社 (a) registered and 自宅 (b) stored beside it.
class ActiveLineKeeperTest : public QObject
{
    Q_OBJECT

private:
    FakeLine _fake;
    std::unique_ptr<ActiveLineKeeper> _keeper;

    void settle() { QTRY_VERIFY(!_keeper->isBringing()); }

private Q_SLOTS:
    void init()
    {
        _fake = FakeLine();
        _fake.accounts = {line("a", "会社"), line("b", "自宅")};
        _fake.activeId = "a";
        _keeper = std::make_unique<ActiveLineKeeper>(_fake.steps());
        QCOMPARE(runTask(_keeper->bring(ActiveLineKeeper::Ask::again)),
                 ActiveLineKeeper::Result::registered);
        _fake.calls.clear();
    }

    void cleanup() { _keeper.reset(); }

    void scriptsChangeTheEngineAsFewTimesAsTheyMust_data()
    {
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("nothing changed") << QStringList{"follow"} << QStringList();
        QTest::newRow("a regain registers anew without letting go")
                << QStringList{"again"} << QStringList{"register:会社"};
        QTest::newRow("the user's choice of the held line")
                << QStringList{"choose a"} << QStringList{"unregister", "register:会社"};
        QTest::newRow("an edit of the held line")
                << QStringList{"edit a"} << QStringList{"unregister", "register:会社"};
        QTest::newRow("a new label only") << QStringList{"rename a"} << QStringList();
        QTest::newRow("an edit of another account") << QStringList{"edit b"} << QStringList();
        QTest::newRow("a switch") << QStringList{"choose b"}
                                  << QStringList{"unregister", "register:自宅"};
        QTest::newRow("no account chosen")
                << QStringList{"choose none"} << QStringList{"unregister"};
        QTest::newRow("the held account deleted")
                << QStringList{"delete a"} << QStringList{"unregister", "register:自宅"};
        QTest::newRow("a TCP line once logged out")
                << QStringList{"logged out", "tcp a"} << QStringList{"store:none", "unregister"};
        QTest::newRow("a TCP line while the login is not known: kept chosen")
                << QStringList{"login unknown", "tcp a"} << QStringList{"unregister"};
        QTest::newRow("a TCP line once the login is known")
                << QStringList{"login unknown", "tcp a", "login known"}
                << QStringList{"unregister", "register:会社"};
        QTest::newRow("a TCP line once the login is known to be gone")
                << QStringList{"login unknown", "tcp a", "known to be logged out"}
                << QStringList{"unregister", "store:none"};
        QTest::newRow("a kiosk provisioning has the engine")
                << QStringList{"lend", "edit a"} << QStringList();
        QTest::newRow("a call with nothing waiting")
                << QStringList{"call", "hang up"} << QStringList();
        QTest::newRow("an edit during a call") << QStringList{"call", "edit a", "hang up"}
                                               << QStringList{"unregister", "register:会社"};
        QTest::newRow("an edit, then a switch during a call: one pass")
                << QStringList{"call", "edit a", "choose b", "hang up"}
                << QStringList{"unregister", "register:自宅"};
        QTest::newRow("a switch and an edit of its target during a call")
                << QStringList{"call", "choose b", "edit b", "edit a", "hang up"}
                << QStringList{"unregister", "register:自宅"};
        QTest::newRow("a new label during a call")
                << QStringList{"call", "rename a", "hang up"} << QStringList();
        QTest::newRow("a deletion during a call") << QStringList{"call", "delete a", "hang up"}
                                                  << QStringList{"unregister", "register:自宅"};
        QTest::newRow("a regain during a call")
                << QStringList{"call", "again", "hang up"} << QStringList{"register:会社"};
        QTest::newRow("a switch during a call, then a regain")
                << QStringList{"call", "choose b", "again", "hang up"}
                << QStringList{"unregister", "register:自宅"};
        QTest::newRow("a logout follows the call")
                << QStringList{"call", "edit a", "logout pending", "hang up", "follow"}
                << QStringList();
        QTest::newRow("a logout that did not happen after all")
                << QStringList{"call", "edit a", "logout pending", "hang up", "logout abandoned"}
                << QStringList{"unregister", "register:会社"};
        QTest::newRow("asks while one runs are served by one more pass")
                << QStringList{"hold", "again", "follow", "choose b", "again", "follow", "release"}
                << QStringList{"register:会社", "unregister", "register:自宅"};
        QTest::newRow("a regain asked while its own registration runs")
                << QStringList{"hold", "again", "again", "release"}
                << QStringList{"register:会社", "register:会社"};
        QTest::newRow("a switch undone during a call")
                << QStringList{"call", "choose b", "choose a", "hang up"} << QStringList();
        QTest::newRow("a switch to none undone during a call")
                << QStringList{"call", "choose none", "choose a", "hang up"} << QStringList();
        QTest::newRow("a switch undone, a regain meanwhile")
                << QStringList{"call", "again", "choose b", "choose a", "hang up"}
                << QStringList{"register:会社"};
        QTest::newRow("a switch undone, then another")
                << QStringList{"call", "choose b", "choose a", "choose b", "hang up"}
                << QStringList{"unregister", "register:自宅"};
    }

    void scriptsChangeTheEngineAsFewTimesAsTheyMust()
    {
        QFETCH(QStringList, script);
        QFETCH(QStringList, calls);
        std::optional<Completion> gate;
        for (const QString &step : script) {
            if (step == "release") {
                QVERIFY(gate);
                gate->complete();
                continue;
            }
            play(_fake, *_keeper, step);
            if (step == "hold") {
                gate = _fake.gate;
                continue;
            }
            // Held: the asks that follow come while the held pass runs.
            if (!gate || gate->isDone())
                settle();
        }
        settle();
        QCOMPARE(_fake.calls, calls);
        // Only a logout still to come leaves a change waiting: it replaces the line.
        QCOMPARE(_keeper->waiting().has_value(), _fake.logoutFollows);
    }

    // A line that holds nothing takes the active account while the store is still read (a slow
    // password read of another account), where the pass over the whole store would take it:
    // never one whose password is not known, that needs a login not held or not known, under a
    // call, while the engine is lent or a logout follows. The pass over the store then finds it
    // held, or changes it when the store says otherwise; the extension waits for the store.
    void aLineHoldingNothingTakesTheActiveAccountBeforeTheStoreIsRead_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QStringList>("early"); // the engine's calls while the store is read
        QTest::addColumn<QStringList>("after"); // the calls once it is read
        const QStringList registered{"register:自宅"};
        QTest::newRow("its password read") << "" << registered << QStringList();
        QTest::newRow("its password not known yet")
                << "password unknown" << QStringList() << registered;
        QTest::newRow("the store holds another password")
                << "password changed" << registered << QStringList({"unregister", "register:自宅"});
        QTest::newRow("TCP, logged out")
                << "tcp, logged out" << QStringList() << QStringList({"store:none"});
        QTest::newRow("TCP, login unknown")
                << "tcp, login unknown" << QStringList() << QStringList();
        QTest::newRow("a call up") << "call" << QStringList() << QStringList();
        QTest::newRow("the engine lent") << "lent" << QStringList() << QStringList();
        QTest::newRow("a logout follows") << "logout pending" << QStringList() << QStringList();
    }

    void aLineHoldingNothingTakesTheActiveAccountBeforeTheStoreIsRead()
    {
        QFETCH(QString, state);
        QFETCH(QStringList, early);
        QFETCH(QStringList, after);
        FakeLine fake;
        fake.accounts = {line("a", "会社"), line("b", "自宅")};
        fake.activeId = "b";
        fake.readsActiveFirst = true;
        fake.activePasswordUnknown = state == "password unknown";
        fake.storeGate = Completion();
        const Completion storeRead = *fake.storeGate;
        if (state.startsWith("tcp"))
            fake.change("b", [](SipAccount::Fields &f) { f.transport = "TCP"; });
        fake.loggedIn = !state.contains("logged out") && !state.contains("login unknown");
        fake.loginUnknown = state.contains("login unknown");
        fake.callUp = state == "call";
        fake.lent = state == "lent";
        fake.logoutFollows = state == "logout pending";
        ActiveLineKeeper keeper(fake.steps());
        start(keeper.bring(ActiveLineKeeper::Ask::again));
        QVERIFY(keeper.isBringing());
        QCOMPARE(fake.calls, early);
        QCOMPARE(fake.extensionAsks, 0);
        if (state == "password changed")
            fake.change("b", [](SipAccount::Fields &f) { f.password = "new-pw"; });
        storeRead.complete();
        QTRY_VERIFY(!keeper.isBringing());
        QCOMPARE(fake.calls.join(","), (early + after).join(","));
        const QStringList calls = early + after;
        QCOMPARE(keeper.held().has_value(),
                 !calls.isEmpty() && calls.last().startsWith("register"));
    }

    // An unknown login (the key store did not answer its read) is no logout: the account that
    // needs it stays chosen, is not registered, and says that it waits.
    void anUnknownLoginKeepsTheChoiceAndWaits()
    {
        QSignalSpy deselected(_keeper.get(), &ActiveLineKeeper::deselected);
        for (const QString &step : {"login unknown", "tcp a"})
            play(_fake, *_keeper, step);
        settle();
        QCOMPARE(_fake.activeId, std::optional<QString>("a"));
        QVERIFY(!_keeper->held());
        QVERIFY(_keeper->waitsForLogin());
        QCOMPARE(_keeper->waitsForLogin()->label(), "会社");
        QVERIFY(!_keeper->needsLogin());
        QCOMPARE(deselected.size(), 0);
        play(_fake, *_keeper, "login known");
        settle();
        QVERIFY(!_keeper->waitsForLogin());
        QCOMPARE(_keeper->held()->label(), "会社");
    }

    // What the phone shows meanwhile: the change that waits names the line it goes to, and the
    // line held stays the one the call runs on.
    void aWaitingChangeNamesItsLine()
    {
        QSignalSpy changes(_keeper.get(), &ActiveLineKeeper::waitingChanged);
        for (const QString &step : {"call", "choose b"})
            play(_fake, *_keeper, step);
        settle();
        QVERIFY(_keeper->waiting());
        QCOMPARE(_keeper->waiting()->account->label(), "自宅");
        QCOMPARE(_keeper->held()->label(), "会社");
        play(_fake, *_keeper, "choose none");
        settle();
        QVERIFY(!_keeper->waiting()->account);
        play(_fake, *_keeper, "hang up");
        settle();
        QVERIFY(!_keeper->waiting());
        QVERIFY(!_keeper->held());
        QCOMPARE(changes.size(), 3);
    }

    // A revoked line is told once, with the line that takes its place; a line let go for the
    // login names the account that needs it.
    void aLineThatGoesIsNamed()
    {
        QSignalSpy left(_keeper.get(), &ActiveLineKeeper::heldLeftStore);
        play(_fake, *_keeper, "call");
        play(_fake, *_keeper, "delete a");
        settle();
        play(_fake, *_keeper, "follow");
        settle();
        QCOMPARE(left.size(), 1);
        QCOMPARE(left.first().at(0).value<SipAccount>().label(), "会社");
        QCOMPARE(left.first().at(1).value<std::optional<SipAccount>>()->label(), "自宅");

        play(_fake, *_keeper, "hang up");
        settle();
        QVERIFY(!_keeper->needsLogin());
        play(_fake, *_keeper, "logged out");
        play(_fake, *_keeper, "tcp b");
        settle();
        QCOMPARE(_keeper->needsLogin()->label(), "自宅");
        QVERIFY(!_fake.activeId);
        QVERIFY(!_keeper->canChoose());
    }

    // The held line leaves the store (a deletion, a revocation by the hub), and the store made
    // its first kept account active under a login that may be gone since: the line that follows
    // is the store's next line under the login held now (AccountRepository::nextActiveAccount:
    // the first account that can register and whose password is known); with none, the line is
    // let go and the account that needs the login is named. Accounts are
    // "label:transport[:password problem]", in the store's order; ids are the labels. `follows`
    // is the line held in the end ("" for none).
    void aLineThatGoesIsFollowedByAUsableOne_data()
    {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QString>("gone");
        QTest::addColumn<bool>("loggedIn");
        QTest::addColumn<bool>("duringCall");
        QTest::addColumn<QString>("follows");
        QTest::addColumn<QStringList>("calls");
        const QStringList udpLast{"本社:TCP", "無応答:UDP", "禁止:UDP", "自宅:UDP"};
        QTest::newRow("logged out, TCP first: the first UDP follows")
                << udpLast << "自宅" << false << false << "無応答"
                << QStringList{"store:無応答", "unregister", "register:無応答"};
        QTest::newRow("logged out, TCP first, during a call")
                << udpLast << "自宅" << false << true << "無応答"
                << QStringList{"store:無応答", "hang up", "unregister", "register:無応答"};
        QTest::newRow("logged out, the first UDP's password refused: the next UDP follows")
                << QStringList{"本社:TCP", "無応答:UDP:refused", "禁止:UDP:unsettled", "予備:UDP",
                               "自宅:UDP"}
                << "自宅" << false << false << "予備"
                << QStringList{"store:予備", "unregister", "register:予備"};
        QTest::newRow("logged out, TLS and TCP first")
                << QStringList{"本社:TLS", "支社:TCP", "予備:UDP", "自宅:UDP"} << "自宅" << false
                << false << "予備" << QStringList{"store:予備", "unregister", "register:予備"};
        QTest::newRow("logged out, the store's UDP pick stays")
                << QStringList{"予備:UDP", "本社:TCP", "自宅:UDP"} << "自宅" << false << false
                << "予備" << QStringList{"unregister", "register:予備"};
        QTest::newRow("logged out, the kiosk's own TLS account follows")
                << QStringList{"kiosk-device-account:TLS", "自宅:UDP"} << "自宅" << false << false
                << "kiosk-device-account"
                << QStringList{"unregister", "register:kiosk-device-account"};
        QTest::newRow("logged in, the TCP pick follows")
                << QStringList{"本社:TCP", "自宅:UDP"} << "自宅" << true << false << "本社"
                << QStringList{"unregister", "register:本社"};
        QTest::newRow("logged in, revoked during a call: the TLS pick follows")
                << QStringList{"本社:TLS", "自宅:UDP"} << "自宅" << true << true << "本社"
                << QStringList{"hang up", "unregister", "register:本社"};
        QTest::newRow("logged out, nothing usable left")
                << QStringList{"本社:TCP", "支社:TLS", "自宅:UDP"} << "自宅" << false << false << ""
                << QStringList{"store:none", "unregister"};
        QTest::newRow("logged out, nothing usable left, during a call")
                << QStringList{"本社:TCP", "支社:TLS", "自宅:UDP"} << "自宅" << false << true << ""
                << QStringList{"store:none", "hang up", "unregister"};
        QTest::newRow("the last account goes") << QStringList{"自宅:UDP"} << "自宅" << false
                                               << false << "" << QStringList{"unregister"};
        QTest::newRow("logged out, another account goes")
                << QStringList{"本社:TCP", "自宅:UDP", "予備:UDP"} << "予備" << false << false
                << "自宅" << QStringList();
    }

    void aLineThatGoesIsFollowedByAUsableOne()
    {
        QFETCH(QStringList, stored);
        QFETCH(QString, gone);
        QFETCH(bool, loggedIn);
        QFETCH(bool, duringCall);
        QFETCH(QString, follows);
        QFETCH(QStringList, calls);
        _keeper.reset();
        _fake = FakeLine();
        const QHash<QString, PasswordProblem> problems{{"refused", PasswordProblem::refused},
                                                       {"unsettled", PasswordProblem::unsettled}};
        QStringList withProblems;
        for (const QString &entry : stored) {
            const QString id = entry.section(':', 0, 0);
            _fake.accounts.append(line(id, id, entry.section(':', 1, 1)));
            if (problems.contains(entry.section(':', 2))) {
                PasswordLedger::setProblem(id, problems.value(entry.section(':', 2)));
                withProblems << id;
            }
        }
        const auto forgetProblems = qScopeGuard([&withProblems] {
            for (const QString &id : std::as_const(withProblems))
                PasswordLedger::setProblem(id, std::nullopt);
        });
        _fake.activeId = "自宅";
        _fake.loggedIn = loggedIn;
        _keeper = std::make_unique<ActiveLineKeeper>(_fake.steps());
        QCOMPARE(runTask(_keeper->bring(ActiveLineKeeper::Ask::again)),
                 ActiveLineKeeper::Result::registered);
        _fake.calls.clear();
        QSignalSpy left(_keeper.get(), &ActiveLineKeeper::heldLeftStore);
        QSignalSpy waitingNotices(_keeper.get(), &ActiveLineKeeper::waitingForCall);

        if (duringCall)
            play(_fake, *_keeper, "call");
        play(_fake, *_keeper, "delete " + gone);
        settle();
        if (duringCall) {
            // The settings page asks for the store's pick as well, as after a deletion.
            play(_fake, *_keeper, "follow");
            settle();
            _fake.calls.append("hang up");
            play(_fake, *_keeper, "hang up");
            settle();
        }
        QCOMPARE(_fake.calls, calls);
        QCOMPARE(_keeper->held() ? _keeper->held()->label() : QString(), follows);
        QCOMPARE(_fake.activeId.value_or(QString()), follows);
        QVERIFY(!_keeper->waiting());
        if (gone != "自宅") {
            QCOMPARE(left.size(), 0);
            return;
        }
        // Told once, naming the line that follows; nothing else is told meanwhile.
        QCOMPARE(left.size(), 1);
        const auto next = left.first().at(1).value<std::optional<SipAccount>>();
        QCOMPARE(next ? next->label() : QString(), follows);
        QCOMPARE(left.first().at(2).toBool(), duringCall);
        QCOMPARE(waitingNotices.size(), 0);
        const bool nothingUsable = follows.isEmpty() && stored.size() > 1;
        QCOMPARE(_keeper->needsLogin().has_value(), nothingUsable);
        if (nothingUsable)
            QCOMPARE(_keeper->needsLogin()->label(), "本社");
        QVERIFY(!_keeper->canChoose());
    }

    // The notice of a change that waits for the end of the call: given when what waits is new,
    // not for the same wait asked again, a regain, a choice undone, or after the notice of a
    // line that went.
    void theWaitIsToldForEachNewOne_data()
    {
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<int>("notices");
        QTest::newRow("a switch") << QStringList{"call", "choose b"} << 1;
        QTest::newRow("the same switch twice") << QStringList{"call", "choose b", "choose b"} << 1;
        QTest::newRow("a switch, then none") << QStringList{"call", "choose b", "choose none"} << 2;
        QTest::newRow("a switch undone") << QStringList{"call", "choose b", "choose a"} << 1;
        QTest::newRow("an edit, the same edit synced again")
                << QStringList{"call", "edit a", "follow"} << 1;
        QTest::newRow("a regain") << QStringList{"call", "again"} << 0;
        QTest::newRow("a deletion and the settings page's ask")
                << QStringList{"call", "delete a", "choose b"} << 0;
    }

    void theWaitIsToldForEachNewOne()
    {
        QFETCH(QStringList, script);
        QFETCH(int, notices);
        QSignalSpy told(_keeper.get(), &ActiveLineKeeper::waitingForCall);
        for (const QString &step : script) {
            play(_fake, *_keeper, step);
            settle();
        }
        QCOMPARE(told.size(), notices);
    }

    // Logged out with no line wanted, the account named as needing the login is one that has to
    // do with it: the one let go for it, or, after an earlier start let one go, the first that
    // needs it when nothing else could register; none when the user chose to have no line.
    void theAccountNamedForTheLoginIsTheOneLetGo_data()
    {
        QTest::addColumn<QStringList>("stored"); // label:transport
        QTest::addColumn<QString>("active");     // "" none
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<QString>("named");
        QTest::newRow("the active TCP line let go, a UDP one beside it")
                << QStringList{"本社:TCP", "自宅:UDP"} << "本社" << QStringList{} << "本社";
        QTest::newRow("the second TCP account let go")
                << QStringList{"本社:TCP", "支店:TCP", "自宅:UDP"} << "支店" << QStringList{}
                << "支店";
        QTest::newRow("an earlier start let it go, a UDP one beside it")
                << QStringList{"本社:TCP", "自宅:UDP"} << "" << QStringList{} << "";
        QTest::newRow("an earlier start let it go, nothing else could register")
                << QStringList{"本社:TCP", "支店:TLS"} << "" << QStringList{} << "本社";
        QTest::newRow("none chosen afterwards") << QStringList{"本社:TCP", "支店:TCP"} << "本社"
                                                << QStringList{"choose none"} << "";
        QTest::newRow("another TCP account chosen afterwards")
                << QStringList{"本社:TCP", "支店:TCP"} << "本社" << QStringList{"choose 支店"}
                << "支店";
    }

    void theAccountNamedForTheLoginIsTheOneLetGo()
    {
        QFETCH(QStringList, stored);
        QFETCH(QString, active);
        QFETCH(QStringList, script);
        QFETCH(QString, named);
        _keeper.reset();
        _fake = FakeLine();
        for (const QString &entry : stored)
            _fake.accounts.append(line(entry.section(':', 0, 0), entry.section(':', 0, 0),
                                       entry.section(':', 1)));
        if (!active.isEmpty())
            _fake.activeId = active;
        _fake.loggedIn = false;
        _keeper = std::make_unique<ActiveLineKeeper>(_fake.steps());
        runTask(_keeper->bring(ActiveLineKeeper::Ask::again));
        for (const QString &step : script) {
            play(_fake, *_keeper, step);
            settle();
        }
        QCOMPARE(_keeper->needsLogin() ? _keeper->needsLogin()->label() : QString(), named);
        QVERIFY(!_keeper->held());
    }

    // Logged out, the active account let go for the login: the phone may offer the others when
    // one of them can register now.
    void aLineLetGoForTheLoginOffersTheOthers_data()
    {
        QTest::addColumn<QString>("other");
        QTest::addColumn<bool>("canChoose");
        QTest::newRow("a UDP account beside it") << "UDP" << true;
        QTest::newRow("only TLS beside it") << "TLS" << false;
    }

    void aLineLetGoForTheLoginOffersTheOthers()
    {
        QFETCH(QString, other);
        QFETCH(bool, canChoose);
        _fake.change("b", [&other](SipAccount::Fields &f) { f.transport = other; });
        play(_fake, *_keeper, "logged out");
        play(_fake, *_keeper, "tcp a");
        settle();
        QCOMPARE(_keeper->needsLogin()->label(), "会社");
        QCOMPARE(_keeper->canChoose(), canChoose);
        QVERIFY(!_keeper->held());
    }

    // The extension is left alone under a call; once it has ended, it is brought up to date
    // (a synced change of it came meanwhile). A call without any change asks nothing of it.
    void theExtensionCatchesUpAfterACall()
    {
        _fake.extensionAsks = 0;
        for (const QString &step : {"call", "hang up"})
            play(_fake, *_keeper, step);
        settle();
        QCOMPARE(_fake.extensionAsks, 0);
        for (const QString &step : {"call", "follow"})
            play(_fake, *_keeper, step);
        settle();
        QCOMPARE(_fake.extensionAsks, 0);
        play(_fake, *_keeper, "hang up");
        settle();
        QCOMPARE(_fake.extensionAsks, 1);
        QVERIFY(_fake.calls.isEmpty());
    }
};

TAMSEL_TEST(ActiveLineKeeperTest)
#include "active_line_keeper_test.moc"

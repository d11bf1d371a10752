/*
 * Tests the account sync engine's merge steps on plain value lists. It covers recovering pushes
 * whose answer never came (adoptUnconfirmed), planning against the hub's records (computePlan),
 * applying additions, updates, deletions and opt-outs, following organisation accounts
 * (reconcileOrg), and rebasing a run's result onto a list the user changed meanwhile (rebaseOnto).
 * The helpers in the anonymous namespace build local accounts and decrypted hub records with fixed
 * fields. The describe overloads flatten each result into one string, so every data row compares a
 * single expected value. Each _data slot fills named columns, and the matching slot fetches them
 * by the same name and type.
 */
#include "support/test_registry.h"

#include "sip/sync/sip_account_sync_engine.h"
#include "sip/sync/sync_deletion_decisions.h"

#include <QTest>

namespace {

// Fixed UTC reference time used as updatedAt in most fixtures. Other times are derived from it by
// adding seconds (one second later, an hour before, three hours before), so every comparison
// depends only on these offsets.
const QDateTime nine(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);

// A local account: `id`, with the sync id, origin, time and opt-out given.
SipAccount account(const QString &id, AccountOrigin origin, std::optional<QString> syncId,
                   std::optional<QDateTime> updatedAt = std::nullopt, bool optOut = false,
                   bool pbx = false)
{
    SipAccount::Fields f;
    f.id = id;
    // The label is the fixed prefix plus the id, while hub records carry "hub " plus their sync
    // id. A merged account whose label changed therefore shows that it took the hub's fields.
    f.label = QStringLiteral("口座 ") + id;
    f.server = QStringLiteral("pbx.example.jp");
    f.sipUri = QStringLiteral("sip:") + id + QStringLiteral("@pbx.example.jp");
    f.origin = origin;
    // Both optionals are moved in because the parameters are owned copies. Leaving them nullopt
    // gives an account without a sync id or without a change time, which the plan rows use for
    // unsynced and untimed accounts.
    f.syncId = std::move(syncId);
    f.updatedAt = std::move(updatedAt);
    f.syncOptOut = optOut;
    f.isPbxExtension = pbx;
    return SipAccount(f);
}

// Shorthand for an account of hub origin with no PBX flag. The computePlan row with local and
// organisation accounts that carry sync ids expects those accounts to be left out, so plan rows
// use this helper for accounts meant to match records.
SipAccount hub(const QString &id, const QString &syncId,
               std::optional<QDateTime> updatedAt = std::nullopt, bool optOut = false)
{
    return account(id, AccountOrigin::hub, syncId, updatedAt, optOut);
}

// Builds a decrypted hub record whose label is "hub " plus its sync id. Its origin is a string
// ("self" by default, or "org"), unlike the enum on local accounts;
// additionsAndUpdatesCarryTheHubsFields expects "org" to become AccountOrigin::org.
DecryptedRemoteAccount record(const QString &syncId, std::optional<QDateTime> updatedAt,
                              const QString &origin = QStringLiteral("self"), bool pbx = false)
{
    RemoteSipAccount::Fields f;
    f.syncId = syncId;
    f.label = QStringLiteral("hub ") + syncId;
    f.server = QStringLiteral("hub.example.jp");
    f.origin = origin;
    f.updatedAt = std::move(updatedAt);
    f.isPbxExtension = pbx;
    f.credentialsUsername = QStringLiteral("u");
    f.credentialsPassword = QStringLiteral("p");
    // The secret pairs a SIP URI with the same password the record's credentials hold.
    return DecryptedRemoteAccount(RemoteSipAccount(f),
                                  SipAccountSecret{"sip:u@hub.example.jp", "p"});
}

// "id/syncId" per account (a fresh id shows as "new"), joined by spaces.
QString describe(const QList<SipAccount> &accounts, const QStringList &knownIds = {})
{
    QStringList parts;
    for (const SipAccount &a : accounts) {
        // An empty knownIds treats every id as known, so describe(accounts) prints the real ids. A
        // non-empty list prints "new" for any id outside it, because additions get generated ids a
        // test cannot predict.
        const QString id = knownIds.contains(a.id()) || knownIds.isEmpty() ? a.id() : "new";
        // Accounts without a sync id print "-", e.g. "A/-".
        parts.append(id + QLatin1Char('/') + a.syncId().value_or("-"));
    }
    return parts.join(QLatin1Char(' '));
}

// Prints the four plan lists with the input list's ids as known, so only additions, whose ids are
// fresh, appear as "new".
QString describe(const SyncPlan &plan, const QList<SipAccount> &local)
{
    QStringList ids;
    for (const SipAccount &a : local)
        ids.append(a.id());
    ids.append("-never-"); // keeps knownIds non-empty
    return QStringLiteral("add[%1] upd[%2] del[%3] same[%4]")
            .arg(describe(plan.additions, ids), describe(plan.updates, ids),
                 describe(plan.deletionCandidates, ids), describe(plan.unchanged, ids));
}

// What a push to the hub stored: user, domain, server and transport as given, the label "口座
// " and `label`, password "pw", changed at `updatedAt`.
DecryptedRemoteAccount pushed(const QString &syncId, const QString &user, const QString &domain,
                              const QString &server, const QString &transport = "udp",
                              const QString &label = "L1", const QDateTime &updatedAt = nine)
{
    RemoteSipAccount::Fields f;
    f.syncId = syncId;
    // Uses the same prefix as awaitingPush, so the default label "L1" yields exactly the label of
    // awaitingPush("L1"). The corrected-on-the-hub rows rely on this label match.
    f.label = QStringLiteral("口座 ") + label;
    f.server = server;
    f.sipDomain = domain;
    f.transport = transport;
    f.updatedAt = updatedAt;
    f.credentialsUsername = user;
    f.credentialsPassword = QStringLiteral("pw");
    // The secret's URI is built from user and domain, so user 100 gives a URI starting "sip:100@"
    // followed by the domain.
    return DecryptedRemoteAccount(RemoteSipAccount(f),
                                  SipAccountSecret{"sip:" + user + "@" + domain, "pw"});
}

// A local account of user 100 at example.jp on pbx.example.jp:5070 over UDP, password "pw".
SipAccount awaitingPush(const QString &id, std::optional<QString> syncId = std::nullopt,
                        const QString &transport = "UDP")
{
    SipAccount::Fields f;
    f.id = id;
    f.label = QStringLiteral("口座 ") + id;
    // The port is part of the server string. The row "the port apart from the server" expects a
    // record holding the bare host not to match.
    f.server = QStringLiteral("pbx.example.jp:5070");
    f.sipUri = QStringLiteral("sip:100@example.jp");
    f.sipDomain = QStringLiteral("example.jp");
    f.password = QStringLiteral("pw");
    // Transport defaults to "UDP" while pushed() defaults to "udp". The first data row still
    // matches them, so transport is compared without regard to case.
    f.transport = transport;
    // No sync id by default. The row "registered meanwhile" gives one (s9) and expects the push to
    // count as settled rather than be looked for.
    f.syncId = std::move(syncId);
    return SipAccount(f);
}

// Lets rows derive an account changed after its push from l1, whose unchanged form is what
// sentAsIs recorded.
SipAccount withChanges(const SipAccount &account, const SipAccount::Changes &changes)
{
    return account.copyWith(changes);
}

// The note of a push of `account` sent an hour before nine, for hub user 7.
UnconfirmedPush sentAsIs(const SipAccount &account)
{
    // The push time is an hour before nine. A hub record stamped at nine was changed after the
    // push, while one stamped three hours before nine was changed before it; the
    // corrected-on-the-hub rows turn on this difference.
    return UnconfirmedPush::of(account, nine.addSecs(-3600), qint64(7));
}

// Each adopted account prints as id/syncId/server/transport, so a row shows both which record it
// took and whose settings survived. Deletions print as accountId>syncId; found, changedHere and
// settled print as lists of account ids.
QString describe(const SipAccountSyncEngine::Adoption &adoption)
{
    QStringList accounts;
    for (const SipAccount &a : adoption.accounts)
        accounts.append(a.id() + QLatin1Char('/') + a.syncId().value_or("-") + QLatin1Char('/')
                        + a.server() + QLatin1Char('/') + a.transport());
    QStringList deleted;
    for (const SipAccountSyncEngine::Adoption::Deletion &d : adoption.deletedHere)
        deleted.append(d.accountId + QLatin1Char('>') + d.syncId);
    return QStringLiteral("accounts[%1] found[%2] changed[%3] deleted[%4] settled[%5]")
            .arg(accounts.join(QLatin1Char(' ')), adoption.found.join(QLatin1Char(' ')),
                 adoption.changedHere.join(QLatin1Char(' ')), deleted.join(QLatin1Char(' ')),
                 adoption.settled.join(QLatin1Char(' ')));
}

// Predicate handed to reconcileOrg: organisation accounts that are not PBX extensions. X1 in
// organisationAccountsFollowTheHub is a PBX extension, so it fails this test and stays through
// both reconcileOrg calls.
bool isDistributed(const SipAccount &a)
{
    return a.origin() == AccountOrigin::org && !a.isPbxExtension();
}

} // namespace

// Registers the list types with Qt's metatype system so QTest::addColumn and QFETCH can carry them
// as data columns.
Q_DECLARE_METATYPE(QList<SipAccount>)
Q_DECLARE_METATYPE(QList<DecryptedRemoteAccount>)
Q_DECLARE_METATYPE(QList<UnconfirmedPush>)

// The merge rules, on values alone.
class SipAccountSyncEngineTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A push whose answer never came, looked for in the hub's list by what identified it as it
    // went (user, domain, server, port and transport), or on the one record corrected on the
    // hub since: a record found is the account's own (no second push), taken as the hub holds
    // it unless the account was changed here since; the record of an account deleted here is
    // to be deleted, for the hub user it was sent for only.
    void anUnconfirmedPushIsFoundByWhatIdentifiesTheAccount_data()
    {
        QTest::addColumn<QList<SipAccount>>("local");
        QTest::addColumn<QList<UnconfirmedPush>>("pushes");
        QTest::addColumn<QList<DecryptedRemoteAccount>>("remote");
        // The expected describe() string of the adoption result.
        QTest::addColumn<QString>("adoption");

        const SipAccount l1 = awaitingPush("L1");
        const QList<SipAccount> one{l1};
        const QList<UnconfirmedPush> l1Sent{sentAsIs(l1)};
        // Wraps a single record as the whole hub list.
        const auto only = [](const DecryptedRemoteAccount &r) {
            return QList<DecryptedRemoteAccount>{r};
        };
        const DecryptedRemoteAccount same =
                pushed("s1", "100", "example.jp", "pbx.example.jp:5070");
        // l1Found: L1 takes sync id s1 and keeps its server and transport because the hub holds
        // the same. l1Left: nothing matched, so L1 stays without a sync id and nothing is settled.
        const QString l1Found = "accounts[L1/s1/pbx.example.jp:5070/UDP] found[L1] changed[] "
                                "deleted[] settled[]";
        const QString l1Left = "accounts[L1/-/pbx.example.jp:5070/UDP] found[] changed[] "
                               "deleted[] settled[]";
        QTest::newRow("the same user, domain, server and transport")
                << one << l1Sent << only(same) << l1Found;
        // Domain, server host and transport match without regard to case, and the adopted account
        // takes the hub's spelling, e.g. server PBX.example.jp:5070.
        QTest::newRow("domain, server and transport in other case")
                << one << l1Sent
                << only(pushed("s1", "100", "Example.JP", "PBX.example.jp:5070", "UDP"))
                << "accounts[L1/s1/PBX.example.jp:5070/UDP] found[L1] changed[] deleted[] "
                   "settled[]";
        // These rows give the record a label other than L1, so the corrected-on-the-hub rule
        // cannot match them either, and each row isolates one identifying field.
        QTest::newRow("the port apart from the server")
                << one << l1Sent
                << only(pushed("s1", "100", "example.jp", "pbx.example.jp", "udp", "別")) << l1Left;
        QTest::newRow("another user")
                << one << l1Sent
                << only(pushed("s1", "101", "example.jp", "pbx.example.jp:5070", "udp", "別"))
                << l1Left;
        QTest::newRow("another domain")
                << one << l1Sent
                << only(pushed("s1", "100", "example.com", "pbx.example.jp:5070", "udp", "別"))
                << l1Left;
        QTest::newRow("another server")
                << one << l1Sent
                << only(pushed("s1", "100", "example.jp", "pbx2.example.jp:5070", "udp", "別"))
                << l1Left;
        QTest::newRow("another transport")
                << one << l1Sent
                << only(pushed("s1", "100", "example.jp", "pbx.example.jp:5070", "tcp", "別"))
                << l1Left;
        // With no unconfirmed push nothing is looked for, even though the record matches L1
        // exactly.
        QTest::newRow("a push that was answered is not looked for")
                << one << QList<UnconfirmedPush>() << only(same) << l1Left;
        // L0 already holds s1, so the record is not free for L1's push and both accounts come back
        // unchanged.
        QTest::newRow("a record another account holds")
                << QList<SipAccount>{awaitingPush("L0", "s1"), l1} << l1Sent << only(same)
                << "accounts[L0/s1/pbx.example.jp:5070/UDP L1/-/pbx.example.jp:5070/UDP] "
                   "found[] changed[] deleted[] settled[]";
        const SipAccount l2 = awaitingPush("L2");
        // The pushes are tried in order, so L1 takes the only record. L2 stays without a sync id
        // and is not settled, so its note can be looked for again.
        QTest::newRow("one record for two unconfirmed pushes: found for the first")
                << QList<SipAccount>{l1, l2} << QList<UnconfirmedPush>{sentAsIs(l1), sentAsIs(l2)}
                << only(same)
                << "accounts[L1/s1/pbx.example.jp:5070/UDP L2/-/pbx.example.jp:5070/UDP] "
                   "found[L1] changed[] deleted[] settled[]";
        QTest::newRow("two records, two pushes")
                << QList<SipAccount>{l1, l2} << QList<UnconfirmedPush>{sentAsIs(l1), sentAsIs(l2)}
                << QList<DecryptedRemoteAccount>{same,
                                                 pushed("s2", "100", "example.jp",
                                                        "pbx.example.jp:5070", "udp", "L2")}
                << "accounts[L1/s1/pbx.example.jp:5070/UDP L2/s2/pbx.example.jp:5070/UDP] "
                   "found[L1 L2] changed[] deleted[] settled[]";
        // A UDP and a TCP account of the same user and server: each its own record.
        const SipAccount tcp = awaitingPush("L2", std::nullopt, "TCP");
        // The records are listed TCP first. Matching by transport gives L1 (UDP) the record s2 and
        // L2 (TCP) the record s1, regardless of list order.
        QTest::newRow("a UDP and a TCP account of one user and server")
                << QList<SipAccount>{l1, tcp} << QList<UnconfirmedPush>{sentAsIs(l1), sentAsIs(tcp)}
                << QList<DecryptedRemoteAccount>{pushed("s1", "100", "example.jp",
                                                        "pbx.example.jp:5070", "tcp", "L2"),
                                                 pushed("s2", "100", "example.jp",
                                                        "pbx.example.jp:5070", "udp")}
                << "accounts[L1/s2/pbx.example.jp:5070/UDP L2/s1/pbx.example.jp:5070/TCP] "
                   "found[L1 L2] changed[] deleted[] settled[]";

        // Changed here since the push: found by what was sent, it keeps its own settings, to
        // be sent to the hub.
        SipAccount::Changes otherPort;
        // Only the port changes, from 5070 to 5080. The note still matches the record by what was
        // sent, the account keeps 5080, and changed[L1] marks its settings as newer than the
        // hub's.
        otherPort.server = QStringLiteral("pbx.example.jp:5080");
        QTest::newRow("changed here since: found by what was sent")
                << QList<SipAccount>{withChanges(l1, otherPort)} << l1Sent << only(same)
                << "accounts[L1/s1/pbx.example.jp:5080/UDP] found[L1] changed[L1] deleted[] "
                   "settled[]";
        SipAccount::Changes otherPassword;
        // The password is not among the matching fields, yet a password changed since the push
        // still puts the account in changedHere.
        otherPassword.password = QStringLiteral("pw-new");
        QTest::newRow("a password changed here since")
                << QList<SipAccount>{withChanges(l1, otherPassword)} << l1Sent << only(same)
                << "accounts[L1/s1/pbx.example.jp:5070/UDP] found[L1] changed[L1] deleted[] "
                   "settled[]";
        // Corrected on the hub since: the one record changed after the push that carries its
        // label and user is its own, taken as the hub holds it.
        const DecryptedRemoteAccount corrected =
                pushed("s1", "100", "example.jp", "pbx-new.example.jp:5070", "tcp", "L1", nine);
        // The account takes the hub's server and transport (pbx-new, TCP) and is not marked
        // changed here.
        QTest::newRow("corrected on the hub since")
                << one << l1Sent << only(corrected)
                << "accounts[L1/s1/pbx-new.example.jp:5070/TCP] found[L1] changed[] deleted[] "
                   "settled[]";
        // When the account's password here differs from the record's, the corrected record is
        // taken for another account with that label and L1 stays unlinked.
        QTest::newRow("another password: another account of that label")
                << QList<SipAccount>{withChanges(l1, otherPassword)} << l1Sent << only(corrected)
                << l1Left;
        // Stamped three hours before nine, which is two hours before the push, so the record
        // cannot be a correction made after it.
        QTest::newRow("a record of that label changed before the push is another")
                << one << l1Sent
                << only(pushed("s1", "100", "example.jp", "pbx-new.example.jp:5070", "tcp", "L1",
                               nine.addSecs(-3 * 3600)))
                << l1Left;
        // Two records changed after the push carry label L1 and user 100. The rule takes only a
        // single such record, so neither is adopted.
        QTest::newRow("two records corrected since: neither is known to be its own")
                << one << l1Sent
                << QList<DecryptedRemoteAccount>{corrected,
                                                 pushed("s2", "100", "example.jp",
                                                        "pbx-other.example.jp", "udp", "L1")}
                << l1Left;
        // A note of the older form holds the id alone: the account as it is stands for it.
        QTest::newRow("a note of the older form")
                << one << QList<UnconfirmedPush>{UnconfirmedPush("L1")} << only(same) << l1Found;

        // Deleted here since: its record goes on the hub, for the hub user it was sent for.
        QTest::newRow("deleted here, found")
                << QList<SipAccount>() << l1Sent << only(same)
                << "accounts[] found[] changed[] deleted[L1>s1] settled[]";
        // No record matches, so there is nothing to delete on the hub and the note is settled.
        QTest::newRow("deleted here, the hub never took it")
                << QList<SipAccount>() << l1Sent << QList<DecryptedRemoteAccount>()
                << "accounts[] found[] changed[] deleted[] settled[L1]";
        // The note was sent for hub user 8 while this run is for user 7, so the matching record is
        // not deleted and the note is simply settled.
        QTest::newRow("deleted here, sent for another hub user")
                << QList<SipAccount>()
                << QList<UnconfirmedPush>{UnconfirmedPush::of(l1, nine, qint64(8))} << only(same)
                << "accounts[] found[] changed[] deleted[] settled[L1]";
        // L1 already holds s9, so its push counts as answered: the note is settled, and s1 is
        // neither adopted nor deleted.
        QTest::newRow("registered meanwhile")
                << QList<SipAccount>{awaitingPush("L1", "s9")} << l1Sent << only(same)
                << "accounts[L1/s9/pbx.example.jp:5070/UDP] found[] changed[] deleted[] "
                   "settled[L1]";
    }

    void anUnconfirmedPushIsFoundByWhatIdentifiesTheAccount()
    {
        QFETCH(QList<SipAccount>, local);
        QFETCH(QList<UnconfirmedPush>, pushes);
        QFETCH(QList<DecryptedRemoteAccount>, remote);
        const SipAccountSyncEngine::Adoption adoption =
                SipAccountSyncEngine::adoptUnconfirmed(local, pushes, remote, qint64(7));
        QTEST(describe(adoption), "adoption");
        // A found account must become a hub account stamped with the record's time; every record
        // in the found rows is stamped at nine.
        for (const SipAccount &a : adoption.accounts) {
            if (adoption.found.contains(a.id())) {
                QCOMPARE(a.origin(), AccountOrigin::hub);
                QCOMPARE(a.updatedAt(), std::optional<QDateTime>(nine));
            }
        }
    }

    void computePlan_data()
    {
        QTest::addColumn<QList<SipAccount>>("local");
        QTest::addColumn<QList<DecryptedRemoteAccount>>("remote");
        // Sync ids whose missing records are left alone rather than offered for deletion.
        QTest::addColumn<QStringList>("skip");
        QTest::addColumn<QString>("plan");
        // One second after nine, enough to make one side newer.
        const QDateTime later = nine.addSecs(1);
        // Equal times leave the account as it is.
        QTest::newRow("same time: unchanged") << QList<SipAccount>{hub("L1", "s1", nine)}
                                              << QList<DecryptedRemoteAccount>{record("s1", nine)}
                                              << QStringList() << "add[] upd[] del[] same[L1/s1]";
        // The record one second newer wins, and the update keeps the local id L1 instead of a
        // fresh one.
        QTest::newRow("local one second older: replaced, local id kept")
                << QList<SipAccount>{hub("L1", "s1", nine)}
                << QList<DecryptedRemoteAccount>{record("s1", later)} << QStringList()
                << "add[] upd[L1/s1] del[] same[]";
        QTest::newRow("local newer: unchanged") << QList<SipAccount>{hub("L1", "s1", later)}
                                                << QList<DecryptedRemoteAccount>{record("s1", nine)}
                                                << QStringList() << "add[] upd[] del[] same[L1/s1]";
        // A local account with no time loses to a timed record, and when neither side has a time
        // the hub copy still wins.
        QTest::newRow("no local time: replaced")
                << QList<SipAccount>{hub("L1", "s1")}
                << QList<DecryptedRemoteAccount>{record("s1", nine)} << QStringList()
                << "add[] upd[L1/s1] del[] same[]";
        QTest::newRow("neither has a time: the hub copy wins")
                << QList<SipAccount>{hub("L1", "s1")}
                << QList<DecryptedRemoteAccount>{record("s1", std::nullopt)} << QStringList()
                << "add[] upd[L1/s1] del[] same[]";
        // A local time beats a record with no time.
        QTest::newRow("record without time against a local time: unchanged")
                << QList<SipAccount>{hub("L1", "s1", nine)}
                << QList<DecryptedRemoteAccount>{record("s1", std::nullopt)} << QStringList()
                << "add[] upd[] del[] same[L1/s1]";
        // L0 is local without a sync id, so s2 matches nothing and is added under a generated id.
        QTest::newRow("new record: addition with a fresh id")
                << QList<SipAccount>{account("L0", AccountOrigin::local, std::nullopt)}
                << QList<DecryptedRemoteAccount>{record("s2", nine)} << QStringList()
                << "add[new/s2] upd[] del[] same[]";
        // s1 is gone from the hub, so L1 only becomes a deletion candidate; deletion itself is
        // left to applyDeletions.
        QTest::newRow("missing record: deletion candidate")
                << QList<SipAccount>{hub("L1", "s1", nine), hub("L2", "s2", nine)}
                << QList<DecryptedRemoteAccount>{record("s2", nine)} << QStringList()
                << "add[] upd[] del[L1/s1] same[L2/s2]";
        QTest::newRow("missing legacy record: left alone")
                << QList<SipAccount>{hub("L1", "s1", nine)} << QList<DecryptedRemoteAccount>{}
                << QStringList{"s1"} << "add[] upd[] del[] same[]";
        QTest::newRow("local, organisation and unsynced accounts never take part")
                << QList<SipAccount>{account("L0", AccountOrigin::local, QString("s1")),
                                     account("O1", AccountOrigin::org, QString("s3")),
                                     account("H0", AccountOrigin::hub, std::nullopt)}
                << QList<DecryptedRemoteAccount>{} << QStringList() << "add[] upd[] del[] same[]";
        // The opted-out account's record s1 is neither applied, though newer, nor added beside it
        // as a second account, while the unrelated s2 is added.
        QTest::newRow("opted-out account: its record is not added beside it")
                << QList<SipAccount>{hub("L1", "s1", nine, true)}
                << QList<DecryptedRemoteAccount>{record("s1", later), record("s2", nine)}
                << QStringList() << "add[new/s2] upd[] del[] same[]";
        // L1 and L2 share s1. The later one in the list is matched and updated, and L1 appears in
        // no list.
        QTest::newRow("two accounts with one sync id: the later one is matched")
                << QList<SipAccount>{hub("L1", "s1", nine), hub("L2", "s1", nine)}
                << QList<DecryptedRemoteAccount>{record("s1", later)} << QStringList()
                << "add[] upd[L2/s1] del[] same[]";
    }

    void computePlan()
    {
        QFETCH(QList<SipAccount>, local);
        QFETCH(QList<DecryptedRemoteAccount>, remote);
        QFETCH(QStringList, skip);
        const SyncPlan plan = SipAccountSyncEngine::computePlan(
                QSet<QString>(skip.cbegin(), skip.cend()), local, remote);
        QTEST(describe(plan, local), "plan");
    }

    void additionsAndUpdatesCarryTheHubsFields()
    {
        const QList<SipAccount> local{hub("L1", "s1", std::nullopt, false)};
        // L1 has no time, so s1 updates it. The update carries the hub label but keeps id L1, and
        // the org record s2 becomes an addition of org origin, not opted out, under a new id.
        const SyncPlan plan = SipAccountSyncEngine::computePlan(
                {}, local, {record("s1", nine), record("s2", nine, "org")});
        QCOMPARE(plan.updates.at(0).label(), "hub s1");
        QCOMPARE(plan.updates.at(0).id(), "L1");
        QCOMPARE(plan.additions.at(0).origin(), AccountOrigin::org);
        QVERIFY(!plan.additions.at(0).syncOptOut());
        QVERIFY(plan.additions.at(0).id() != "L1");
    }

    void applyingKeepsPositionsAndAppendsAdditions()
    {
        const QList<SipAccount> local{account("A", AccountOrigin::local, std::nullopt),
                                      hub("B", "s1"), hub("C", "s3", nine)};
        const SyncPlan plan = SipAccountSyncEngine::computePlan(
                {}, local, {record("s2", nine), record("s1", nine)});
        // Updates replace accounts at their positions and additions go to the end. The deletion
        // candidate C is still kept, since deletions are applied separately.
        const QList<SipAccount> merged =
                SipAccountSyncEngine::applyAdditionsAndUpdates(local, plan);
        QCOMPARE(describe(merged, {"A", "B", "C"}), "A/- B/s1 C/s3 new/s2");
        QCOMPARE(merged.at(1).label(), "hub s1");
        QCOMPARE(describe(plan.deletionCandidates), "C/s3");
    }

    void deletionsAndOptOutsTouchPersonalAccountsOnly()
    {
        const QList<SipAccount> accounts{hub("H1", "s1"), hub("H2", "s2"),
                                         account("O1", AccountOrigin::org, QString("s1")),
                                         account("L1", AccountOrigin::local, QString("s2"))};
        // An empty set of sync ids leaves the list unchanged.
        QCOMPARE(describe(SipAccountSyncEngine::applyDeletions(accounts, {})), describe(accounts));
        // Only hub accounts are removed. O1 and L1 share s1 and s2 with H1 and H2 yet stay.
        QCOMPARE(describe(SipAccountSyncEngine::applyDeletions(accounts, {"s1", "s2"})),
                 "O1/s1 L1/s2");
        // Opting out marks H2 but keeps its sync id. L1, a local account with the same id, is left
        // untouched.
        const QList<SipAccount> optedOut = SipAccountSyncEngine::applyOptOuts(accounts, {"s2"});
        QVERIFY(!optedOut.at(0).syncOptOut());
        QVERIFY(optedOut.at(1).syncOptOut());
        QCOMPARE(optedOut.at(1).syncId(), std::optional<QString>("s2"));
        QVERIFY(!optedOut.at(3).syncOptOut());

        // delete_ choices feed deletedSyncIds and keepLocally choices feed optOutSyncIds, the two
        // id lists applyDeletions and applyOptOuts take.
        const SyncDeletionDecisions decisions({{"s1", SyncDeletionChoice::delete_},
                                               {"s2", SyncDeletionChoice::keepLocally},
                                               {"s3", SyncDeletionChoice::delete_}});
        QCOMPARE(decisions.deletedSyncIds(), QStringList({"s1", "s3"}));
        QCOMPARE(decisions.optOutSyncIds(), QStringList({"s2"}));
    }

    void organisationAccountsFollowTheHub()
    {
        const QList<SipAccount> local{
                account("D1", AccountOrigin::org, QString("d1")), // still served: replaced
                account("D2", AccountOrigin::org, QString("d2")), // no longer served: goes
                account("D3", AccountOrigin::org, QString("d3")), // legacy record: stays
                account("D4", AccountOrigin::org, std::nullopt),  // no sync id: goes
                account("X1", AccountOrigin::org, QString("x1"), std::nullopt, false, true),
                hub("H1", "d2"),
        };
        // d3 is the legacy set. X1 stays because isDistributed excludes PBX extensions, H1 stays
        // because it is a hub account, even though it shares d2 with D2, and the new record d9 is
        // appended.
        const QList<SipAccount> reconciled = SipAccountSyncEngine::reconcileOrg(
                {"d3"}, local, {record("d1", nine, "org"), record("d9", nine, "org")},
                &isDistributed);
        QCOMPARE(describe(reconciled, {"D1", "D3", "X1", "H1"}), "D1/d1 D3/d3 X1/x1 H1/d2 new/d9");
        // D1 takes the hub's label but keeps its own id and position.
        QCOMPARE(reconciled.at(0).label(), "hub d1");
        QCOMPARE(reconciled.at(0).id(), "D1");

        // With no records at all, every account isDistributed accepts goes, except the legacy D3.
        QCOMPARE(describe(SipAccountSyncEngine::reconcileOrg({"d3"}, local, {}, &isDistributed)),
                 "D3/d3 X1/x1 H1/d2");
    }

    // What a run stores when the user changed the list while it waited for the hub.
    void rebaseKeepsWhatChangedMeanwhile()
    {
        const SipAccount pushedLocal = account("L1", AccountOrigin::local, std::nullopt);
        // L1 as the run leaves it after its push: hub origin and sync id s1.
        const SipAccount pushed = pushedLocal.copyWith(
                {.origin = AccountOrigin::hub, .syncId = std::optional<QString>("s1")});
        const SipAccount org = account("O1", AccountOrigin::org, QString("o1"));
        const SipAccount updatedHub = hub("H1", "h1", nine);
        const QList<SipAccount> start{org, pushedLocal, hub("H1", "h1"),
                                      account("O2", AccountOrigin::org, QString("o2"))};
        // The run's result: L1 pushed, H1 stamped at nine, and O2 replaced by the new organisation
        // account N1.
        const QList<SipAccount> result{org, pushed, updatedHub,
                                       account("N1", AccountOrigin::org, QString("o3"))};
        // When the stored list still equals the start, rebasing returns the run's result
        // unchanged.
        QCOMPARE(SipAccountSyncEngine::rebaseOnto(start, result, start), result);

        // Meanwhile: L1 renamed, H1 edited, a new local account added.
        const SipAccount renamed = pushedLocal.copyWith({.label = QStringLiteral("新しい名前")});
        const SipAccount editedHub = hub("H1", "h1").copyWith({.label = QStringLiteral("手元")});
        const SipAccount added = account("L2", AccountOrigin::local, std::nullopt);
        const QList<SipAccount> stored{org, renamed, editedHub, start.at(3), added};
        // L1 keeps the user's new label but takes the run's hub origin and s1. H1's stored edit
        // wins over the run's update, L2 stays and is placed before N1, and N1 comes from the run.
        const QList<SipAccount> rebased = SipAccountSyncEngine::rebaseOnto(start, result, stored);
        QCOMPARE(describe(rebased), "O1/o1 L1/s1 H1/h1 L2/- N1/o3");
        QCOMPARE(rebased.at(1).label(), "新しい名前");
        QCOMPARE(rebased.at(1).origin(), AccountOrigin::hub);
        // The account edited meanwhile is kept whole, without the time the run gave it.
        QCOMPARE(rebased.at(2), editedHub);

        // Meanwhile deleted: not brought back.
        const QList<SipAccount> afterDelete{org, start.at(3)};
        QCOMPARE(describe(SipAccountSyncEngine::rebaseOnto(start, result, afterDelete)),
                 "O1/o1 N1/o3");
    }
};

TAMSEL_TEST(SipAccountSyncEngineTest)
#include "sip_account_sync_engine_test.moc"

/*
 * Tests the process-wide SipRegistrationStatus record: the Japanese multi-line summary it builds
 * from the active SIP account and the organisation extension, partial updates of the active state,
 * and a presence refresh that runs only while the extension has not really been evaluated. The
 * status is shared static state, so init calls resetForTest before every test, and each test sees
 * only its own changes. Summaries are compared against the fixed strings in the anonymous
 * namespace, so any change in wording or line order fails here. LogCapture pins the exact log
 * lines that summary, updateOrg, clearOrg and the refresh write.
 */
#include "support/log_capture.h"
#include "support/test_registry.h"

#include "sip/accounts/sip_registration_status.h"

#include <QTest>

namespace {

// A PBX extension from the organisation with an explicit port and TLS. extensionBlock shows the
// server with its port and takes the username from the user part of the SIP URI, "300".
SipAccount extension()
{
    return SipAccount(SipAccount::Fields{.id = "org1",
                                         .label = "内線",
                                         .server = "pbx.example.jp:5070",
                                         .sipUri = "sip:300@pbx.example.jp",
                                         .transport = "TLS",
                                         .origin = AccountOrigin::org,
                                         .isPbxExtension = true});
}

// A personal account with an empty label and no transport. personalBlock shows that the summary
// prints "(名前なし)" for the empty label and UDP as the protocol.
SipAccount personal()
{
    return SipAccount(SipAccount::Fields{.id = "p1",
                                         .label = "",
                                         .server = "sip.example.jp",
                                         .sipUri = "sip:100@sip.example.jp"});
}

// The header is two lines and noActive, orgHeader and noOrg add one each. noOrg has no trailing
// newline, so the summary at start has four newline characters and five lines.
const QString header = QStringLiteral("=== SIP REGISTER ステータス (アプリ視点, #995/#1020) ===\n"
                                      "[アクティブSIPアカウント（SIPアカウント画面で選択中）]\n");
const QString orgHeader = QStringLiteral("[Tamsel SIPアカウント（ルーム通話の発信に使用）]\n");
const QString noActive = QStringLiteral(
        "  (未選択 — SIPアカウント画面でアクティブにした SIP アカウントがありません)\n");
// This has no trailing newline and is always the last line when no extension is stored, so later
// tests can check it with endsWith.
const QString noOrg = QStringLiteral(
        "  (この端末に Tamsel SIPアカウントがありません — 再同期 / backfill が必要)");
const QString personalBlock = QStringLiteral("  ラベル: (名前なし)\n"
                                             "  SIP Username: 100\n"
                                             "  SIP Server: sip.example.jp\n"
                                             "  プロトコル: UDP\n");
const QString extensionBlock = QStringLiteral("  ラベル: 内線\n"
                                              "  SIP Username: 300\n"
                                              "  SIP Server: pbx.example.jp:5070\n"
                                              "  プロトコル: TLS\n");

} // namespace

class SipRegistrationStatusTest : public QObject
{
    Q_OBJECT

private slots:
    // The status is static, so it must be reset here or one test's account and state would leak
    // into the next summary.
    void init() { SipRegistrationStatus::resetForTest(); }

    void summaryAtStartHasFiveLines()
    {
        LogCapture log;
        const QString summary = SipRegistrationStatus::summary();
        QCOMPARE(summary, header + noActive + orgHeader + noOrg);
        // Five lines give four separators, because the last line has no trailing newline.
        QCOMPARE(summary.count('\n'), 4);
        // Each summary call writes one log line. At start there is no active account, no state,
        // notProvisioned, and orgEvaluated=false.
        QCOMPARE(log.messages(),
                 QStringList{"[org-status] summary: active=none state=none org=notProvisioned "
                             "orgEvaluated=false"});
    }

    void summaryOfTheActiveAccount_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("stateLine");
        // The state is carried as an int and cast back in the test. Only the failed row shows its
        // reason, in parentheses after the state; the other rows pass an empty reason and print
        // none.
        QTest::newRow("registered") << int(RegistrationState::registered) << ""
                                    << "  登録状態: registered\n";
        QTest::newRow("failed with reason") << int(RegistrationState::failed) << "403 Forbidden"
                                            << "  登録状態: failed (403 Forbidden)\n";
        QTest::newRow("not yet evaluated") << int(RegistrationState::none) << ""
                                           << "  登録状態: none\n";
    }

    void summaryOfTheActiveAccount()
    {
        QFETCH(int, state);
        QFETCH(QString, reason);
        QFETCH(QString, stateLine);
        // The state line follows the account block and comes before the extension header.
        SipRegistrationStatus::updateActive(personal(), RegistrationState(state), reason);
        QCOMPARE(SipRegistrationStatus::summary(),
                 header + personalBlock + stateLine + orgHeader + noOrg);
    }

    void updateActiveReplacesOnlyWhatIsGiven()
    {
        SipRegistrationStatus::updateActive(personal(), RegistrationState::failed,
                                            QStringLiteral("timeout"));
        // No account and no reason are given here, so only the state changes. The account and the
        // "timeout" reason from the earlier call stay, as the next three checks show.
        SipRegistrationStatus::updateActive(std::nullopt, RegistrationState::registering);
        QCOMPARE(SipRegistrationStatus::active(),
                 std::optional(SipEndpointInfo::fromAccount(personal())));
        QCOMPARE(SipRegistrationStatus::failReason(), QStringLiteral("timeout"));
        QVERIFY(SipRegistrationStatus::state() == RegistrationState::registering);
        // setActive with nullopt clears the account, which updateActive with nullopt does not.
        SipRegistrationStatus::setActive(std::nullopt);
        QVERIFY(!SipRegistrationStatus::active());
    }

    void summaryOfTheExtension_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("statusText");
        QTest::newRow("dual") << int(OrgEndpointStatus::dualRegistered)
                              << "registered（ルーム通話用に併存登録 #942）";
        QTest::newRow("on demand")
                << int(OrgEndpointStatus::onDemand)
                << "on-demand（ルーム会議参加時のみ登録・着信は push 起床 #2275/#1638）";
        QTest::newRow("not registered") << int(OrgEndpointStatus::notRegistered)
                                        << "未登録（ルーム通話用の併存登録ができていません）";
        // For activeItself the extension line copies the active account's state and reason, giving
        // "failed (408)" from the update at the top of the test, followed by a note that it is the
        // same account.
        QTest::newRow("active itself") << int(OrgEndpointStatus::activeItself)
                                       << "failed (408)（アクティブSIPアカウントと同一）";
    }

    void summaryOfTheExtension()
    {
        QFETCH(int, status);
        QFETCH(QString, statusText);
        SipRegistrationStatus::updateActive(std::nullopt, RegistrationState::failed,
                                            QStringLiteral("408"));
        SipRegistrationStatus::updateOrg(extension(), OrgEndpointStatus(status));
        QVERIFY(SipRegistrationStatus::summary().endsWith(orgHeader + extensionBlock
                                                          + "  登録状態: " + statusText));
        // dualRegistered() is true only for the dualRegistered row, not for onDemand or
        // activeItself.
        QCOMPARE(SipRegistrationStatus::dualRegistered(),
                 OrgEndpointStatus(status) == OrgEndpointStatus::dualRegistered);
    }

    void presenceRefreshOnlyWhileUnevaluated()
    {
        LogCapture log;
        const QList<SipAccount> accounts = {personal(), extension()};
        // Before any real evaluation, the refresh finds the org account among the two and sets
        // provisionedStateUnknown. orgEvaluated stays false, and the summary says the state has
        // not been evaluated yet.
        SipRegistrationStatus::refreshOrgPresenceIfNeeded(accounts);
        QCOMPARE(SipRegistrationStatus::orgStatus(), OrgEndpointStatus::provisionedStateUnknown);
        QVERIFY(!SipRegistrationStatus::orgEvaluated());
        QVERIFY(SipRegistrationStatus::summary().endsWith(
                extensionBlock
                + "  登録状態: 登録状態は未評価（起動直後 / CallKit 応答処理中のため未確認）"));

        SipRegistrationStatus::updateOrg(extension(), OrgEndpointStatus::dualRegistered);
        // updateOrg counts as a real evaluation, so this refresh is skipped and the status stays
        // dualRegistered even though the list is empty.
        SipRegistrationStatus::refreshOrgPresenceIfNeeded({});
        QCOMPARE(SipRegistrationStatus::orgStatus(), OrgEndpointStatus::dualRegistered);

        // clearOrg makes the status unevaluated again, so the next refresh runs. With only the
        // personal account it finds no org account, logs a null selection and sets notProvisioned.
        SipRegistrationStatus::clearOrg();
        QVERIFY(SipRegistrationStatus::summary().endsWith(noOrg));
        SipRegistrationStatus::refreshOrgPresenceIfNeeded({personal()});
        QCOMPARE(SipRegistrationStatus::orgStatus(), OrgEndpointStatus::notProvisioned);

        QStringList lines = log.messages();
        // The summary calls in between also log, so their lines are dropped before the exact
        // comparison.
        lines.removeIf([](const QString &l) { return l.contains("summary: "); });
        QCOMPARE(lines,
                 (QStringList{
                         "[org-status] presence refresh (not yet real-evaluated): org=内線 among 2 "
                         "accounts → status=provisionedStateUnknown",
                         "[org-status] updateOrg (real eval): status=dualRegistered account=内線",
                         "[org-status] presence refresh: skip (already real-evaluated, "
                         "status=dualRegistered)",
                         "[org-status] clearOrg: reset to unevaluated (notProvisioned)",
                         "[account-select] selectHubOrgAccount → null (no org accounts among 1)",
                         "[org-status] presence refresh (not yet real-evaluated): org=none among 1 "
                         "accounts → status=notProvisioned"}));
    }

    // A label is outside text: a "%2" in it is logged as it stands.
    void aLabelWithAPercentSignIsLoggedIntact()
    {
        LogCapture log;
        SipAccount::Fields fields = extension().fields();
        fields.label = QStringLiteral("内線%2");
        SipRegistrationStatus::refreshOrgPresenceIfNeeded({SipAccount(fields)});
        QCOMPARE(log.messages(),
                 QStringList{"[org-status] presence refresh (not yet real-evaluated): org=内線%2 "
                             "among 1 accounts → status=provisionedStateUnknown"});
    }
};

TAMSEL_TEST(SipRegistrationStatusTest)
#include "sip_registration_status_test.moc"

/*
 * Checks, row by row, how resolvePbxExtensionBadge turns a PbxRegistrationPicture into a badge for
 * the extension labelled 内線, and which tooltip pbxExtensionBadgeTooltip gives each badge. Each row
 * sets the picture's active label, whether that active account is registered, the dual flag and
 * the org status, and names the badge expected for the extension.
 */
#include "support/test_registry.h"

#include "auth/pbx_extension_badge.h"

#include <QTest>

// These declarations let the QTest columns and QFETCH carry the badge, the org status and the
// optional label; without them the data table would not compile.
Q_DECLARE_METATYPE(PbxExtensionBadge)
Q_DECLARE_METATYPE(OrgEndpointStatus)
Q_DECLARE_METATYPE(std::optional<QString>)

class PbxExtensionBadgeTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void badgeFollowsTheRegistrationPicture_data()
    {
        QTest::addColumn<std::optional<QString>>("activeLabel");
        QTest::addColumn<bool>("activeRegistered");
        QTest::addColumn<bool>("dual");
        QTest::addColumn<OrgEndpointStatus>("org");
        QTest::addColumn<PbxExtensionBadge>("badge");
        // An empty optional means no active account at all, as in the dual and not-yet-evaluated
        // rows.
        const std::optional<QString> none;
        // This is the same text as the label passed to the resolver in the test, so rows that use
        // it describe the extension itself as the active account.
        const std::optional<QString> extension = QStringLiteral("内線");
        const std::optional<QString> other = QStringLiteral("自宅");
        QTest::newRow("active extension registered")
                << extension << true << false << OrgEndpointStatus::activeItself
                << PbxExtensionBadge::registered;
        QTest::newRow("active extension not registered")
                << extension << false << false << OrgEndpointStatus::activeItself
                << PbxExtensionBadge::notRegistered;
        // A registered active account under another label does not make the extension registered,
        // even though activeRegistered is true.
        QTest::newRow("another active account registered")
                << other << true << false << OrgEndpointStatus::notRegistered
                << PbxExtensionBadge::notRegistered;
        // Dual registration counts as registered whichever account is active, and the next row
        // shows this also holds with no active account.
        QTest::newRow("dual registered")
                << other << true << true << OrgEndpointStatus::dualRegistered
                << PbxExtensionBadge::registered;
        QTest::newRow("dual registered without active")
                << none << false << true << OrgEndpointStatus::dualRegistered
                << PbxExtensionBadge::registered;
        QTest::newRow("on demand") << other << true << false << OrgEndpointStatus::onDemand
                                   << PbxExtensionBadge::onDemand;
        // With the extension active and registered, registered wins over the org's onDemand
        // status.
        QTest::newRow("registered beats on demand")
                << extension << true << false << OrgEndpointStatus::onDemand
                << PbxExtensionBadge::registered;
        // An org status that has not been evaluated yet falls back to notRegistered.
        QTest::newRow("not yet evaluated")
                << none << false << false << OrgEndpointStatus::provisionedStateUnknown
                << PbxExtensionBadge::notRegistered;
    }

    void badgeFollowsTheRegistrationPicture()
    {
        QFETCH(std::optional<QString>, activeLabel);
        QFETCH(bool, activeRegistered);
        QFETCH(bool, dual);
        QFETCH(OrgEndpointStatus, org);
        PbxRegistrationPicture picture;
        picture.activeLabel = activeLabel;
        picture.activeRegistered = activeRegistered;
        picture.dualRegistered = dual;
        picture.orgStatus = org;
        QTEST(resolvePbxExtensionBadge(QStringLiteral("内線"), picture), "badge");
    }

    void tooltips()
    {
        QCOMPARE(pbxExtensionBadgeTooltip(PbxExtensionBadge::registered),
                 QStringLiteral("登録済み"));
        QCOMPARE(pbxExtensionBadgeTooltip(PbxExtensionBadge::onDemand),
                 QStringLiteral("常時登録は不要です（ルーム通話の発信時のみ登録します）"));
        QCOMPARE(pbxExtensionBadgeTooltip(PbxExtensionBadge::notRegistered),
                 QStringLiteral("未登録"));
    }
};

TAMSEL_TEST(PbxExtensionBadgeTest)
#include "pbx_extension_badge_test.moc"

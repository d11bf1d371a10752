/*
 * Table tests for the free functions behind the update status. They parse a version text into
 * numbers, compare two versions, decide the update level from current, latest and minimum, and
 * choose the update URL. Throughout, a "-" cell stands for an absent value and becomes nullopt
 * through text(), so absent and empty can be tested apart. compareVersions rows are checked in
 * both argument orders.
 */
#include "support/test_registry.h"

#include "update/app_version_status.h"

#include <QTest>

Q_DECLARE_METATYPE(AppUpdateLevel)

namespace {
// "-" stands for an absent text in the tables.
std::optional<QString> text(const QString &value)
{
    // Only the single dash means absent; an empty cell stays an empty string.
    if (value == QLatin1String("-"))
        return std::nullopt;
    return value;
}
} // namespace

class AppVersionStatusTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Accepted: dot-separated unsigned decimal parts, blanks around the whole text, and a "+"
    // build suffix that is dropped. Refused: empty parts, letters or a leading v, signs,
    // pre-release tags, full-width digits and a part beyond qint64.
    void parseVersion_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("parses");
        QTest::addColumn<QList<qint64>>("numbers");
        QTest::newRow("three parts") << "1.4.0" << true << QList<qint64>{1, 4, 0};
        // The +12 is not a part, so 1.5.0+12 yields 1, 5, 0.
        QTest::newRow("build suffix dropped") << "1.5.0+12" << true << QList<qint64>{1, 5, 0};
        QTest::newRow("surrounding blanks") << "  2.10 " << true << QList<qint64>{2, 10};
        QTest::newRow("one part") << "7" << true << QList<qint64>{7};
        QTest::newRow("absent") << "-" << false << QList<qint64>{};
        QTest::newRow("empty") << "" << false << QList<qint64>{};
        QTest::newRow("blank") << "   " << false << QList<qint64>{};
        QTest::newRow("letter part") << "1.x" << false << QList<qint64>{};
        QTest::newRow("empty part") << "1..2" << false << QList<qint64>{};
        QTest::newRow("trailing dot") << "1.2." << false << QList<qint64>{};
        QTest::newRow("prefix v") << "v1.2" << false << QList<qint64>{};
        QTest::newRow("signed part") << "1.-2" << false << QList<qint64>{};
        QTest::newRow("pre-release tag") << "1.2.0-beta" << false << QList<qint64>{};
        QTest::newRow("only a suffix") << "+12" << false << QList<qint64>{};
        QTest::newRow("wide digits") << "１.２" << false << QList<qint64>{};
        // Twenty digits exceed qint64's maximum of about 9.2e18, so the text is refused.
        QTest::newRow("too large") << "99999999999999999999.1" << false << QList<qint64>{};
    }

    void parseVersion()
    {
        QFETCH(QString, version);
        QFETCH(bool, parses);
        QFETCH(QList<qint64>, numbers);
        const auto parsed = ::parseVersion(text(version));
        QCOMPARE(parsed.has_value(), parses);
        // The numbers column is only meaningful for rows that parse.
        if (parses)
            QCOMPARE(*parsed, numbers);
    }

    // Expected is -1, 0 or 1 for a below, equal to or above b. An unparsable or absent value on
    // either side compares as 0.
    void compareVersions_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("expected");
        // 1.4 is padded to 1.4.0, so the two tie.
        QTest::newRow("missing positions are 0") << "1.4.0"
                                                 << "1.4" << 0;
        // Parts compare as numbers, 4 < 10. As text, "1.4.0" would sort after "1.10.0".
        QTest::newRow("numeric, not textual") << "1.4.0"
                                              << "1.10.0" << -1;
        QTest::newRow("larger") << "2.0"
                                << "1.99.99" << 1;
        QTest::newRow("suffix ignored") << "1.5.0+12"
                                        << "1.5.0+3" << 0;
        // The extra 1 after the padded 0 decides it.
        QTest::newRow("longer and larger") << "1.4.0.1"
                                           << "1.4" << 1;
        // Equal by rule, not by value: a broken version never counts as newer or older.
        QTest::newRow("unparsable is equal") << "1.x"
                                             << "9.0" << 0;
        QTest::newRow("absent is equal") << "-"
                                         << "1.0" << 0;
    }

    void compareVersions()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, expected);
        QCOMPARE(::compareVersions(text(a), text(b)), expected);
        // Swapping the arguments must negate the result, which also checks that the 0 rows are
        // symmetric.
        QCOMPARE(::compareVersions(text(b), text(a)), -expected);
    }

    // Rows read current, latest, minimum. forceRequired comes when current is below minimum, and
    // it wins over a newer latest. updateAvailable comes when only latest is above. upToDate comes
    // when a given bound is met. unknown comes when current won't parse or no usable bound exists.
    void resolveUpdateLevel_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("latest");
        QTest::addColumn<QString>("minimum");
        QTest::addColumn<AppUpdateLevel>("level");
        QTest::newRow("equal minimum, newer latest with suffix")
                << "1.4.0"
                << "1.5.0+12"
                << "1.4" << AppUpdateLevel::updateAvailable;
        QTest::newRow("numeric minimum") << "1.4.0"
                                         << "-"
                                         << "1.10.0" << AppUpdateLevel::forceRequired;
        // 1.0 is under both minimum 2.0 and latest 3.0, and the forced level takes precedence.
        QTest::newRow("forced wins over available") << "1.0"
                                                    << "3.0"
                                                    << "2.0" << AppUpdateLevel::forceRequired;
        QTest::newRow("unparsable minimum, no latest") << "1.4.0"
                                                       << "-"
                                                       << "1.x" << AppUpdateLevel::unknown;
        // A minimum that won't parse is ignored, leaving latest 1.5 above 1.4.0 to decide.
        QTest::newRow("unparsable minimum, newer latest")
                << "1.4.0"
                << "1.5"
                << "1.x" << AppUpdateLevel::updateAvailable;
        QTest::newRow("both absent") << "1.4.0"
                                     << "-"
                                     << "-" << AppUpdateLevel::unknown;
        QTest::newRow("only latest, equal") << "1.4.0"
                                            << "1.4.0"
                                            << "-" << AppUpdateLevel::upToDate;
        QTest::newRow("newer than both") << "2.0"
                                         << "1.9"
                                         << "1.0" << AppUpdateLevel::upToDate;
        QTest::newRow("only minimum, met") << "1.4.0"
                                           << "-"
                                           << "1.4.0" << AppUpdateLevel::upToDate;
        // Even with both bounds at 9.0, a current of "dev" cannot be placed, so nothing is
        // decided.
        QTest::newRow("current unparsable") << "dev"
                                            << "9.0"
                                            << "9.0" << AppUpdateLevel::unknown;
        QTest::newRow("current absent") << "-"
                                        << "1.0"
                                        << "1.0" << AppUpdateLevel::unknown;
    }

    void resolveUpdateLevel()
    {
        QFETCH(QString, current);
        QFETCH(QString, latest);
        QFETCH(QString, minimum);
        QFETCH(AppUpdateLevel, level);
        QCOMPARE(::resolveUpdateLevel(text(current), text(latest), text(minimum)), level);
    }

    // The store URL wins unless it is empty or absent. An empty download URL also counts as none,
    // which leaves updateUrl absent.
    void updateUrlPrefersANonEmptyStoreUrl_data()
    {
        QTest::addColumn<QString>("storeUrl");
        QTest::addColumn<QString>("downloadUrl");
        QTest::addColumn<QString>("updateUrl");
        QTest::newRow("store") << "https://s"
                               << "https://d"
                               << "https://s";
        QTest::newRow("empty store falls back") << ""
                                                << "https://d"
                                                << "https://d";
        QTest::newRow("absent store falls back") << "-"
                                                 << "https://d"
                                                 << "https://d";
        QTest::newRow("both empty") << ""
                                    << ""
                                    << "-";
        QTest::newRow("both absent") << "-"
                                     << "-"
                                     << "-";
    }

    void updateUrlPrefersANonEmptyStoreUrl()
    {
        QFETCH(QString, storeUrl);
        QFETCH(QString, downloadUrl);
        QFETCH(QString, updateUrl);
        // Level and versions are fixed; only the two URLs vary.
        const AppVersionStatus status(AppUpdateLevel::updateAvailable, QStringLiteral("1.0"),
                                      QStringLiteral("2.0"), text(storeUrl), text(downloadUrl));
        QCOMPARE(status.updateUrl(), text(updateUrl));
    }

    // unknown() carries no versions or URLs; the service test compares failures against it.
    void theUnknownStatusHoldsNothing()
    {
        const AppVersionStatus status = AppVersionStatus::unknown();
        QCOMPARE(status.level(), AppUpdateLevel::unknown);
        QVERIFY(!status.currentVersion() && !status.latestVersion() && !status.storeUrl()
                && !status.downloadUrl() && !status.updateUrl());
    }
};

TAMSEL_TEST(AppVersionStatusTest)
#include "app_version_status_test.moc"

/*
 * Checks formatMessageTime, which turns a stamp string into the label a message row shows relative
 * to a given now, or nothing for no or unreadable input. formats covers the label shapes against a
 * fixed local now, and convertsAZonedStampToLocalTime switches the process time zone around its
 * calls.
 */
#include "support/test_registry.h"

#include "chat/message_time.h"

#include <QTest>
#include <QTimeZone>

#include <ctime>

Q_DECLARE_METATYPE(std::optional<QString>)

// The time a message row shows, against a fixed "now" in local time.
class MessageTimeTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A stamp on the same day as now shows HH:mm, the same year adds M/d without padding, and an
    // earlier year shows the full date. Fractional seconds are ignored, and a date alone reads as
    // midnight.
    void formats_data()
    {
        QTest::addColumn<QString>("createdAt");
        QTest::addColumn<std::optional<QString>>("shown");
        using Shown = std::optional<QString>;
        QTest::newRow("today") << "2026-04-10T09:05:00" << Shown("09:05");
        QTest::newRow("this year") << "2026-03-07T09:05:00" << Shown("3/7 09:05");
        QTest::newRow("last year") << "2025-12-31T23:59:00" << Shown("2025/12/31 23:59");
        QTest::newRow("fraction of a second, hub style")
                << "2026-04-10T18:30:12.123456" << Shown("18:30");
        QTest::newRow("empty") << "" << Shown();
        QTest::newRow("unreadable") << "昨日の午後" << Shown();
        QTest::newRow("a date alone") << "2026-04-10" << Shown("00:00");
    }

    void formats()
    {
        QFETCH(QString, createdAt);
        QFETCH(std::optional<QString>, shown);
        const QDateTime now(QDate(2026, 4, 10), QTime(20, 0));
        QCOMPARE(formatMessageTime(createdAt, now), shown);
        // No stamp at all also gives no label, whatever the row.
        QCOMPARE(formatMessageTime(std::nullopt, now), std::optional<QString>());
    }

    // A stamp with a zone designator is shown in local time (here Japan's), one without is
    // local time already.
    void convertsAZonedStampToLocalTime()
    {
        // TZ is saved so it can be restored afterwards. tzset makes the C library reread it.
        const QByteArray previous = qgetenv("TZ");
        qputenv("TZ", "JST-9");
        tzset();
        const QDateTime now(QDate(2026, 3, 5), QTime(20, 0));
        const std::optional<QString> zoned =
                formatMessageTime(QStringLiteral("2026-03-05T09:07:00.000000Z"), now);
        const std::optional<QString> plain =
                formatMessageTime(QStringLiteral("2026-03-05T09:07:00"), now);
        const std::optional<QString> nextDay =
                formatMessageTime(QStringLiteral("2026-03-04T20:30:00Z"), now);
        // The restore happens before any QCOMPARE, because a failing compare returns early and
        // would otherwise leave TZ changed for later tests.
        if (previous.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", previous);
        tzset();
        // 09:07 UTC plus nine hours is 18:07, on the same day as now, so only the time shows.
        QCOMPARE(zoned, std::optional<QString>("18:07"));
        QCOMPARE(plain, std::optional<QString>("09:07"));
        // 20:30 UTC on the previous day plus nine hours is 05:30 on now's day, so it shows as a
        // time alone.
        QCOMPARE(nextDay, std::optional<QString>("05:30"));
    }
};

TAMSEL_TEST(MessageTimeTest)
#include "message_time_test.moc"

#include "support/test_registry.h"

#include "sip/accounts/registration_retry.h"

#include <QSignalSpy>
#include <QTest>

using std::chrono::milliseconds;
using std::chrono::seconds;

// The schedule of tries after a failed registration: growing waits that settle at a minute,
// the registrar's own Retry-After where it gives one, none after a refusal of the account
// itself, and a fresh start after a success.
class RegistrationRetryTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { RegistrationRetry::setTimeScaleForTest(1); }

    void failuresWaitLongerUpToAMinute()
    {
        RegistrationRetry retry;
        QList<qint64> waitsInSeconds;
        for (const int code : {500, 0, 503, 408, 500, 500, 500})
            waitsInSeconds.append(retry.afterFailure(code).value_or(milliseconds(-1)).count()
                                  / 1000);
        QCOMPARE(waitsInSeconds, QList<qint64>({5, 10, 30, 60, 60, 60, 60}));
        QCOMPARE(retry.attempts(), 7);
        QVERIFY(retry.isPending());

        retry.reset();
        QVERIFY(!retry.isPending());
        QVERIFY(retry.afterFailure(500) == std::optional<milliseconds>(seconds(5)));
    }

    // The registrar's wait replaces the step, longer or shorter, up to an hour; the steps go on
    // from where they were.
    void theRegistrarsRetryAfterIsFollowed()
    {
        RegistrationRetry retry;
        QList<qint64> waitsInSeconds;
        const QList<std::pair<int, int>> failures = {{500, 0}, {503, 120},   {500, 0},
                                                     {503, 2}, {503, 86400}, {500, 0}};
        for (const auto &[code, retryAfter] : failures)
            waitsInSeconds.append(
                    retry.afterFailure(code, seconds(retryAfter)).value_or(milliseconds(-1)).count()
                    / 1000);
        QCOMPARE(waitsInSeconds, QList<qint64>({5, 120, 30, 2, 3600, 60}));
    }

    void aRefusalOfTheAccountIsNotTriedAgain_data()
    {
        QTest::addColumn<int>("code");
        QTest::newRow("401") << 401;
        QTest::newRow("407") << 407;
        QTest::newRow("403") << 403;
    }

    void aRefusalOfTheAccountIsNotTriedAgain()
    {
        QFETCH(int, code);
        RegistrationRetry retry;
        QVERIFY(retry.afterFailure(500));
        QVERIFY(retry.isPending());
        QVERIFY(!retry.waitsForUser());
        // Not even when the registrar asks to come back later.
        QVERIFY(!retry.afterFailure(code, seconds(30)));
        QVERIFY(!retry.isPending());
        QVERIFY(retry.waitsForUser());
        retry.reset();
        QVERIFY(!retry.waitsForUser());
    }

    void aTryUnderWayDropsThePendingOneAndKeepsTheCount()
    {
        // 5, 10 and 30 s in 20, 40 and 120 ms.
        RegistrationRetry::setTimeScaleForTest(0.004);
        RegistrationRetry retry;
        QSignalSpy due(&retry, &RegistrationRetry::due);
        QVERIFY(retry.afterFailure(500) == std::optional<milliseconds>(20));
        QVERIFY(due.wait(2000));
        QCOMPARE(due.count(), 1);
        QVERIFY(retry.afterFailure(500) == std::optional<milliseconds>(40));
        retry.cancelPending();
        QVERIFY(!due.wait(200));
        // The cancelled try counted: the next failure waits the third step.
        QVERIFY(retry.afterFailure(500) == std::optional<milliseconds>(120));
        QVERIFY(due.wait(2000));
    }
};

TAMSEL_TEST(RegistrationRetryTest)

#include "registration_retry_test.moc"

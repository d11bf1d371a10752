#include "support/test_registry.h"

#include "sip/accounts/registration_retry.h"

#include <QSignalSpy>
#include <QTest>

using std::chrono::milliseconds;
using std::chrono::seconds;

// The schedule of tries after a failed registration: growing waits that settle at five
// minutes, none after a refused password, and a fresh start after a success.
class RegistrationRetryTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { RegistrationRetry::setStepsForTest({}); }

    void failuresWaitLongerUpToFiveMinutes()
    {
        RegistrationRetry retry;
        QList<qint64> waitsInSeconds;
        for (const int code : {500, 0, 503, 403, 408, 500, 500})
            waitsInSeconds.append(retry.afterFailure(code).value_or(milliseconds(-1)).count()
                                  / 1000);
        QCOMPARE(waitsInSeconds, QList<qint64>({5, 10, 30, 60, 300, 300, 300}));
        QCOMPARE(retry.attempts(), 7);
        QVERIFY(retry.isPending());

        retry.reset();
        QVERIFY(!retry.isPending());
        QVERIFY(retry.afterFailure(500) == std::optional<milliseconds>(seconds(5)));
    }

    void aRefusedPasswordIsNotTriedAgain_data()
    {
        QTest::addColumn<int>("code");
        QTest::newRow("401") << 401;
        QTest::newRow("407") << 407;
    }

    void aRefusedPasswordIsNotTriedAgain()
    {
        QFETCH(int, code);
        RegistrationRetry retry;
        QVERIFY(retry.afterFailure(500));
        QVERIFY(retry.isPending());
        QVERIFY(!retry.afterFailure(code));
        QVERIFY(!retry.isPending());
    }

    void aTryUnderWayDropsThePendingOneAndKeepsTheCount()
    {
        RegistrationRetry::setStepsForTest({milliseconds(20), milliseconds(40)});
        RegistrationRetry retry;
        QSignalSpy due(&retry, &RegistrationRetry::due);
        QVERIFY(retry.afterFailure(500) == std::optional<milliseconds>(20));
        QVERIFY(due.wait(2000));
        QCOMPARE(due.count(), 1);
        QVERIFY(retry.afterFailure(500) == std::optional<milliseconds>(40));
        retry.cancelPending();
        QVERIFY(!due.wait(200));
        QVERIFY(retry.afterFailure(500) == std::optional<milliseconds>(40));
        QVERIFY(due.wait(2000));
    }
};

TAMSEL_TEST(RegistrationRetryTest)

#include "registration_retry_test.moc"

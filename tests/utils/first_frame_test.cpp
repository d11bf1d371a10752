/*
 * Tests FirstFrame, which defers work registered with whenDrawn. After expect, the work waits for
 * markDrawn or until longestWait passes; without expect it waits only for the event loop. It never
 * runs inside the registering call, runs in registration order, and is dropped when its context
 * object has been destroyed.
 */
#include "support/test_registry.h"

#include "utils/first_frame.h"

#include <QStringList>
#include <QTest>

#include <memory>

class FirstFrameTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void workWaitsForAnAnnouncedFrame()
    {
        QObject context;
        QStringList ran;
        FirstFrame::expect();
        FirstFrame::whenDrawn(&context, [&ran] { ran << "first"; });
        FirstFrame::whenDrawn(&context, [&ran] { ran << "second"; });
        QTest::qWait(50);
        QVERIFY(ran.isEmpty());

        FirstFrame::markDrawn();
        // markDrawn only schedules the work; it runs on a later turn of the event loop.
        QVERIFY(ran.isEmpty()); // from the event loop, not inside the paint
        // Both callbacks run, first before second, in the order they were registered.
        QTRY_COMPARE(ran, QStringList({"first", "second"}));
        QVERIFY(!FirstFrame::isPending());
    }

    void withoutAnAnnouncedFrameWorkWaitsOnlyForTheEventLoop()
    {
        QObject context;
        bool ran = false;
        FirstFrame::whenDrawn(&context, [&ran] { ran = true; });
        QVERIFY(!ran);
        QTRY_VERIFY(ran);
    }

    void aFrameThatNeverComesHoldsWorkBackOnlySoLong()
    {
        QObject context;
        bool ran = false;
        FirstFrame::expect();
        FirstFrame::whenDrawn(&context, [&ran] { ran = true; });
        QTest::qWait(100);
        QVERIFY(!ran);
        // The extra second gives the fallback room beyond longestWait before the test gives up.
        QTRY_VERIFY_WITH_TIMEOUT(ran, int(FirstFrame::longestWait.count()) + 1000);
    }

    void workOfAContextGoneMeanwhileIsDropped()
    {
        auto context = std::make_unique<QObject>();
        bool ran = false;
        FirstFrame::expect();
        FirstFrame::whenDrawn(context.get(), [&ran] { ran = true; });
        // The context is destroyed before the frame, so its queued work must never run.
        context.reset();
        FirstFrame::markDrawn();
        QTest::qWait(50);
        QVERIFY(!ran);
    }
};

TAMSEL_TEST(FirstFrameTest)
#include "first_frame_test.moc"

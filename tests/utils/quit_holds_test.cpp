/*
 * Tests QuitHolds, where each named hold from hold() stays listed by pending() until it is reset,
 * released or overwritten. settled(bound) is a task that runTask drives; it yields true once
 * nothing is held and false if something is still held at the bound.
 */
#include "support/task_runner.h"
#include "support/test_registry.h"

#include "utils/quit_holds.h"

#include <QTest>
#include <QTimer>

#include <chrono>
#include <optional>

using namespace std::chrono_literals;

class QuitHoldsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void nothingHeldSettlesAtOnce() { QVERIFY(runTask(QuitHolds::settled(10s), 1000)); }

    void theQuitWaitsForEveryHoldToGo()
    {
        // Shared so the timer lambdas can drop the holds later.
        auto save = std::make_shared<std::optional<QuitHolds::Hold>>(QuitHolds::hold("save"));
        auto send = std::make_shared<std::optional<QuitHolds::Hold>>(QuitHolds::hold("send"));
        QCOMPARE(QuitHolds::pending(), QStringList({"save", "send"}));
        // One hold is destroyed and the other released; settled() must see both ways of letting
        // go.
        QTimer::singleShot(20ms, [save] { save->reset(); });
        QTimer::singleShot(60ms, [send] { send->value().release(); });
        QVERIFY(runTask(QuitHolds::settled(5s), 6000));
        QVERIFY(QuitHolds::pending().isEmpty());
    }

    void aHoldStillThereAtTheBoundIsReported()
    {
        QuitHolds::Hold upload = QuitHolds::hold("upload");
        QVERIFY(!runTask(QuitHolds::settled(50ms), 2000));
        QCOMPARE(QuitHolds::pending(), QStringList({"upload"}));
        // A moved hold lets go once, where it went.
        QuitHolds::Hold moved = std::move(upload);
        QVERIFY(!upload.isHeld());
        // Assigning an empty hold lets go of the moved one.
        moved = QuitHolds::Hold();
        QVERIFY(QuitHolds::pending().isEmpty());
    }
};

TAMSEL_TEST(QuitHoldsTest)
#include "quit_holds_test.moc"

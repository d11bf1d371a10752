/*
 * Checks through a four-row table that ClickableRow emits clicked only for a left press and
 * release that both fall inside the 200 by 40 row, and only while it is clickable. It also checks
 * that the cursor follows the clickable flag.
 */
#include "support/test_registry.h"

#include "widgets/clickable_row.h"

#include <QSignalSpy>
#include <QTest>

class ClickableRowTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aClickIsALeftReleaseInside_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<QPoint>("release");
        QTest::addColumn<bool>("clickable");
        QTest::addColumn<int>("clicks");
        QTest::newRow("left inside") << int(Qt::LeftButton) << QPoint(10, 10) << true << 1;
        QTest::newRow("right inside") << int(Qt::RightButton) << QPoint(10, 10) << true << 0;
        // The press is always at (10, 10); a release at (250, 10) lies past the 200 px width, so
        // it counts as dragged out.
        QTest::newRow("left dragged out") << int(Qt::LeftButton) << QPoint(250, 10) << true << 0;
        QTest::newRow("not clickable") << int(Qt::LeftButton) << QPoint(10, 10) << false << 0;
    }

    void aClickIsALeftReleaseInside()
    {
        QFETCH(int, button);
        QFETCH(QPoint, release);
        QFETCH(bool, clickable);
        ClickableRow row;
        row.resize(200, 40);
        row.setClickable(clickable);
        row.show();
        QVERIFY(QTest::qWaitForWindowExposed(&row));
        QSignalSpy clicked(&row, &ClickableRow::clicked);
        const auto which = Qt::MouseButton(button);
        // Press and release are sent separately so the release can land at a different point from
        // the press.
        QTest::mousePress(&row, which, {}, QPoint(10, 10));
        QTest::mouseRelease(&row, which, {}, release);
        QTEST(int(clicked.count()), "clicks");
        QCOMPARE(row.cursor().shape(), clickable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }
};

TAMSEL_TEST(ClickableRowTest)
#include "clickable_row_test.moc"

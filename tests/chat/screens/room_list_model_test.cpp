/*
 * Tests that RoomListModel, when given a new list of rows, reports the difference through
 * dataChanged, rowsMoved or modelReset and afterwards holds exactly the new rows. It also tests
 * that a RoomListView repaints only a changed row, and that a row's accessible text combines its
 * title, subtitle and badge. The rows helper builds rows from a space-separated shorthand, so each
 * data row reads as a before list, an after list and the expected signals. Signals are recorded
 * only after the first setRows, so the initial fill never appears among the expected events.
 */
#include "support/counting_room_list_delegate.h"
#include "support/test_registry.h"

#include "chat/screens/room_list_model.h"
#include "chat/screens/room_list_view.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// Rows by "<id>" or "<id>*" (changed content) separated by blanks.
QList<RoomListRow> rows(const QString &shorthand)
{
    QList<RoomListRow> list;
    // SkipEmptyParts makes an empty or all-blank shorthand yield an empty list, which the "from
    // empty" case relies on.
    for (const QString &part : shorthand.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        RoomListRow row;
        QString id = part;
        // A trailing star gives the row a badge of "1", so "3*" has the same id as "3" but
        // different content, and the model must report it as a change rather than as a new room.
        if (id.endsWith(QLatin1Char('*'))) {
            id.chop(1);
            row.badge = QStringLiteral("1");
        }
        row.id = id.toLongLong();
        // The title is derived from the id, so two rows with the same id compare equal unless only
        // one of them is starred.
        row.title = QStringLiteral("ルーム") + id;
        list.append(row);
    }
    return list;
}

} // namespace

// A refreshed list tells the view only what changed, and always ends up holding the new rows.
class RoomListModelTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void tellsTheViewWhatChanged_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        // Events are joined with ", " in the order the model emits them; an empty string means no
        // signal at all.
        QTest::addColumn<QString>("told"); // "reset", or the changed and moved rows

        QTest::newRow("nothing changed") << "1 2 3 4"
                                         << "1 2 3 4"
                                         << "";
        QTest::newRow("one row changed") << "1 2 3 4"
                                         << "1 2 3* 4"
                                         << "changed 2";
        QTest::newRow("two rows changed") << "1 2 3 4"
                                          << "1* 2 3 4*"
                                          << "changed 0, changed 3";
        // The change is reported at the row's new index 0, after the move has been signalled.
        QTest::newRow("a new message lifts a room to the top") << "1 2 3 4"
                                                               << "3* 1 2 4"
                                                               << "moved 2>0, changed 0";
        // 2 3 1 4 is told as two upward moves: id 2 from row 1 to 0 gives 2 1 3 4, then id 3 from
        // row 2 to 1 gives 2 3 1 4.
        QTest::newRow("a room moves down") << "1 2 3 4"
                                           << "2 3 1 4"
                                           << "moved 1>0, moved 2>1";
        QTest::newRow("reversed beyond the move limit") << "1 2 3 4 5 6 7 8 9 10 11 12"
                                                        << "12 11 10 9 8 7 6 5 4 3 2 1"
                                                        << "reset";
        // Any difference in the ids expects a full reset, whether a room is added, removed or
        // replaced, or an id appears twice.
        QTest::newRow("a room added") << "1 2 3"
                                      << "4 1 2 3"
                                      << "reset";
        QTest::newRow("a room gone") << "1 2 3"
                                     << "1 3"
                                     << "reset";
        QTest::newRow("another room in its place") << "1 2 3"
                                                   << "1 5 3"
                                                   << "reset";
        QTest::newRow("an id twice") << "1 1 2"
                                     << "1 2 1"
                                     << "reset";
        QTest::newRow("from empty") << ""
                                    << "1 2"
                                    << "reset";
    }

    void tellsTheViewWhatChanged()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(QString, told);
        RoomListModel model;
        model.setRows(rows(before));
        QStringList events;
        // Connected after the first setRows so that only the refresh is recorded.
        connect(&model, &QAbstractItemModel::modelReset, this,
                [&events] { events.append(QStringLiteral("reset")); });
        connect(&model, &QAbstractItemModel::dataChanged, this,
                [&events](const QModelIndex &first, const QModelIndex &last) {
                    // Each change must be signalled for a single row, so several changed rows give
                    // several dataChanged signals.
                    QCOMPARE(first, last);
                    events.append(QStringLiteral("changed %1").arg(first.row()));
                });
        connect(&model, &QAbstractItemModel::rowsMoved, this,
                [&events](const QModelIndex &, int start, int, const QModelIndex &, int to) {
                    events.append(QStringLiteral("moved %1>%2").arg(start).arg(to));
                });
        model.setRows(rows(after));
        QCOMPARE(events.join(QStringLiteral(", ")), told);
        // Whatever was signalled, the model's contents must equal the new list.
        QCOMPARE(model.rows(), rows(after));
        QCOMPARE(model.rowCount(), rows(after).size());
    }

    void repaintsAChangedRowAlone()
    {
        RoomListView view(76);
        auto *delegate = new CountingRoomListDelegate(76, &view);
        view.setItemDelegate(delegate);
        view.resize(400, 500);
        view.setRows(rows("1 2 3 4 5 6 7 8 9 10 11 12"));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // Lay out and paint now, so that no delayed layout or paint of the first rows is left.
        view.doItemsLayout();
        view.viewport()->repaint();
        // Waits until at least six rows have been painted, so the later check has neighbouring
        // rows on screen that could wrongly repaint.
        QTRY_VERIFY(delegate->painted.size() >= 6);
        // Pending paints are drained before clearing, so anything recorded afterwards comes from
        // the refresh alone.
        QCoreApplication::processEvents();
        delegate->painted.clear();
        view.setRows(rows("1 2 3* 4 5 6 7 8 9 10 11 12"));
        QTRY_VERIFY(!delegate->painted.isEmpty());
        // Events are processed once more after the first repaint, so a later repaint of another
        // row would still fail the exact comparison.
        QCoreApplication::processEvents();
        QCOMPARE(delegate->painted, QList<int>{2});
    }

    void speaksTheRowForScreenReaders()
    {
        RoomListModel model;
        QList<RoomListRow> list = rows("12 13");
        list[0].subtitle = QStringLiteral("了解です");
        list[0].badge = QStringLiteral("99+");
        list[1].subtitle = QStringLiteral("メッセージなし");
        model.setRows(list);
        QCOMPARE(model.index(0).data(Qt::DisplayRole).toString(), QStringLiteral("ルーム12"));
        // The accessible text joins the title, the subtitle and "未読 " plus the badge with "、"; the
        // second row has no badge, so that part is left out.
        QCOMPARE(model.index(0).data(Qt::AccessibleTextRole).toString(),
                 QStringLiteral("ルーム12、了解です、未読 99+"));
        QCOMPARE(model.index(1).data(Qt::AccessibleTextRole).toString(),
                 QStringLiteral("ルーム13、メッセージなし"));
    }
};

TAMSEL_TEST(RoomListModelTest)
#include "room_list_model_test.moc"

#include "support/test_registry.h"

#include "chat/screens/message_list_model.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// A message written the short way: "7" is message 7, "7'" the same message edited, "-a" a
// message without an id whose text is "a".
Message message(const QString &shorthand)
{
    Message::Fields fields;
    fields.sender = QStringLiteral("山田");
    if (shorthand.startsWith(QLatin1Char('-'))) {
        fields.content = shorthand.mid(1);
        return Message(fields);
    }
    const bool edited = shorthand.endsWith(QLatin1Char('\''));
    fields.id = shorthand.chopped(edited ? 1 : 0).toLongLong();
    fields.content = QStringLiteral("本文") + QString::number(*fields.id)
            + (edited ? QStringLiteral("（編集済み）") : QString());
    return Message(fields);
}

QList<Message> messages(const QStringList &shorthands)
{
    QList<Message> list;
    for (const QString &shorthand : shorthands)
        list.append(message(shorthand));
    return list;
}

QStringList specsOf(const MessageListModel &model)
{
    QStringList shorthands;
    for (const Message &m : model.messages()) {
        if (!m.id())
            shorthands.append(QLatin1Char('-') + m.content());
        else
            shorthands.append(QString::number(*m.id())
                              + (m.content().endsWith(QStringLiteral("（編集済み）")) ? "'" : ""));
    }
    return shorthands;
}

} // namespace

// The conversation's list keeps each message once, whichever way it arrives again.
class MessageListModelTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void merges_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QStringList>("incoming");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<int>("added");

        // The hub's pages shift as new messages come: the next older page repeats the oldest
        // listed ones, which are updated where they stand.
        QTest::newRow("older page overlapping the list")
                << "older" << QStringList{"3", "4", "5"} << QStringList{"1", "2", "3'", "4"}
                << QStringList{"1", "2", "3'", "4", "5"} << 2;
        QTest::newRow("older page all listed")
                << "older" << QStringList{"3", "4"} << QStringList{"3", "4"}
                << QStringList{"3", "4"} << 0;
        QTest::newRow("older page repeating an id")
                << "older" << QStringList{"5"} << QStringList{"1", "1", "2"}
                << QStringList{"1", "2", "5"} << 2;
        QTest::newRow("older page: an id-less message equal to a listed one")
                << "older" << QStringList{"-a", "5"} << QStringList{"-a", "-b"}
                << QStringList{"-b", "-a", "5"} << 1;
        QTest::newRow("newer messages, some listed")
                << "newer" << QStringList{"1", "2"} << QStringList{"2", "3", "3", "4"}
                << QStringList{"1", "2", "3", "4"} << 2;
        QTest::newRow("newer: a listed message is not updated")
                << "newer" << QStringList{"1", "2"} << QStringList{"2'"} << QStringList{"1", "2"}
                << 0;
        QTest::newRow("newer: id-less messages")
                << "newer" << QStringList{"-a"} << QStringList{"-a", "-b", "-b"}
                << QStringList{"-a", "-b"} << 1;
        QTest::newRow("first page repeating an id")
                << "replace" << QStringList{"9"} << QStringList{"1", "2", "1"}
                << QStringList{"1", "2"} << 2;
    }

    void merges()
    {
        QFETCH(QString, operation);
        QFETCH(QStringList, listed);
        QFETCH(QStringList, incoming);
        QFETCH(QStringList, after);
        QFETCH(int, added);
        MessageListModel model;
        model.replaceAll(messages(listed));
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        int result = 0;
        if (operation == QLatin1String("older")) {
            result = model.mergeOlder(messages(incoming));
        } else if (operation == QLatin1String("newer")) {
            result = model.appendNew(messages(incoming));
        } else {
            model.replaceAll(messages(incoming));
            result = model.count();
        }
        QCOMPARE(specsOf(model), after);
        QCOMPARE(result, added);
        if (operation != QLatin1String("replace"))
            QCOMPARE(inserted.size(), added > 0 ? 1 : 0);
        for (const Message &m : model.messages()) {
            if (m.id())
                QVERIFY(model.containsId(*m.id()));
        }
    }

    // A replaced message is told to the view as a change of its row, under a new key, so that
    // what was measured for the old text is not used; the other rows keep theirs, and so does a
    // row given the same message again.
    void replacingARowRenewsItsKeyOnly()
    {
        MessageListModel model;
        model.replaceAll(messages({"1", "2", "3"}));
        const quint64 first = model.keyAt(0);
        const quint64 second = model.keyAt(1);
        const quint64 third = model.keyAt(2);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

        QVERIFY(model.replaceById(message("2'")));
        QVERIFY(!model.replaceById(message("8")));
        QVERIFY(!model.replaceById(message("-x")));
        QCOMPARE(specsOf(model), (QStringList{"1", "2'", "3"}));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 1);
        QCOMPARE(model.keyAt(0), first);
        QVERIFY(model.keyAt(1) != second);
        QCOMPARE(model.keyAt(2), third);
        // The same message again changes nothing: an older page overlapping the list, too.
        QVERIFY(model.replaceById(message("1")));
        QCOMPARE(model.mergeOlder(messages({"1", "2'"})), 0);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(model.keyAt(0), first);

        // Rows put before the others keep the others' keys too.
        QCOMPARE(model.mergeOlder(messages({"0"})), 1);
        QCOMPARE(model.keyAt(1), first);
        QCOMPARE(model.index(3).data(MessageListModel::RowKeyRole).toULongLong(), third);
    }
};

TAMSEL_TEST(MessageListModelTest)
#include "message_list_model_test.moc"

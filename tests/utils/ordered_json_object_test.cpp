/*
 * Checks that OrderedJsonObject writes keys in insertion order, both in nested objects and in
 * lists of objects. It also checks that strings are escaped and numbers are written as JSON writes
 * them, and the output is compared byte for byte. The test chains inserts and nests inner both
 * directly and inside a list. It then removes a key to show that the key leaves the output and
 * keys() without disturbing the rest. toObject must equal the parse of the expected bytes, and
 * listToJson writes "[]" for an empty list.
 */
#include "support/test_registry.h"

#include "utils/ordered_json_object.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

class OrderedJsonObjectTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Stored forms and hub bodies rely on the bytes: keys in insertion order at every depth,
    // values written as JSON writes them.
    void writesKeysInInsertionOrder()
    {
        OrderedJsonObject inner;
        inner.insert(QStringLiteral("z"), 1).insert(QStringLiteral("a"), QJsonValue::Null);
        OrderedJsonObject second;
        second.insert(QStringLiteral("y"), true).insert(QStringLiteral("b"), 2.5);
        OrderedJsonObject object;
        object.insert(QStringLiteral("token"), QStringLiteral("引用\"と\\改行\n"))
                .insert(QStringLiteral("gone"), 0)
                .insert(QStringLiteral("inner"), inner)
                .insert(QStringLiteral("list"), QList<OrderedJsonObject>{inner, second})
                .insert(QStringLiteral("codecs"), QJsonArray{"PCMU/8000", "G722/8000"})
                .insert(QStringLiteral("alpha"), qint64(9007199254740991));
        // Removing "gone" drops it from both toJson and keys(), and the remaining keys keep their
        // order with no gap.
        object.remove(QStringLiteral("gone"));

        const QByteArray expected =
                "{\"token\":\"引用\\\"と\\\\改行\\n\",\"inner\":{\"z\":1,\"a\":null},"
                R"("list":[{"z":1,"a":null},{"y":true,"b":2.5}],)"
                R"("codecs":["PCMU/8000","G722/8000"],"alpha":9007199254740991})";
        QCOMPARE(object.toJson(), expected);
        QCOMPARE(object.keys(), (QStringList{"token", "inner", "list", "codecs", "alpha"}));
        // The same content for readers that do not care about the order.
        QCOMPARE(object.toObject(), QJsonDocument::fromJson(expected).object());
        QCOMPARE(OrderedJsonObject::listToJson({second, OrderedJsonObject()}),
                 QByteArray(R"([{"y":true,"b":2.5},{}])"));
        QCOMPARE(OrderedJsonObject::listToJson({}), QByteArray("[]"));
    }
};

TAMSEL_TEST(OrderedJsonObjectTest)
#include "ordered_json_object_test.moc"

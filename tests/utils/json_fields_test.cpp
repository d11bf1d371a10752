/*
 * Tests JsonFields reading whole numbers from a JSON object. integer truncates fractions, returns
 * nothing for a missing key, and throws std::runtime_error for text or for values outside qint64.
 * int32 applies the same rule to int. looseText prints integers with all of their digits.
 */
#include "support/test_registry.h"

#include "utils/json_fields.h"

#include <QTest>

// Lets std::optional<qint64> serve as a QTest data column.
Q_DECLARE_METATYPE(std::optional<qint64>)

// Whole numbers from the hub are truncated; one that does not fit the target type fails
// instead of wrapping into a wrong value.
class JsonFieldsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void integer_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<std::optional<qint64>>("expected"); // none: it throws
        QTest::newRow("fraction") << QJsonValue(3.7) << std::optional<qint64>(3);
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << std::optional<qint64>();
        // -2^63 is exactly representable as a double, so the lowest value fits.
        QTest::newRow("lowest") << QJsonValue(-9223372036854775808.0)
                                << std::optional<qint64>(std::numeric_limits<qint64>::min());
        // 2^63 is one past the qint64 maximum, so reading it must throw and not wrap around.
        QTest::newRow("2^63") << QJsonValue(9223372036854775808.0) << std::optional<qint64>();
        QTest::newRow("1e30") << QJsonValue(1e30) << std::optional<qint64>();
        QTest::newRow("text") << QJsonValue("3") << std::optional<qint64>();
        // Integers as the parser keeps them, not rounded through a double.
        QTest::newRow("2^53 + 1") << QJsonValue(qint64(9007199254740993))
                                  << std::optional<qint64>(9007199254740993);
        QTest::newRow("highest") << QJsonValue(std::numeric_limits<qint64>::max())
                                 << std::optional<qint64>(std::numeric_limits<qint64>::max());
    }

    void integer()
    {
        QFETCH(QJsonValue, value);
        QFETCH(std::optional<qint64>, expected);
        QJsonObject json;
        if (!value.isUndefined())
            json.insert("n", value);
        // An empty expected value means a throw only when the key is present; the "missing" row
        // expects nothing and no error.
        const bool throws = !expected && !value.isUndefined();
        try {
            const std::optional<qint64> read = JsonFields::integer(json, "n");
            QVERIFY2(!throws, "no error for a value that does not fit");
            QCOMPARE(read, expected);
        } catch (const std::runtime_error &) {
            QVERIFY2(throws, "an error for a value that fits");
        }
    }

    void looseTextWritesIntegersWithAllTheirDigits()
    {
        const QJsonArray values =
                QJsonDocument::fromJson("[9007199254740993, -9223372036854775808, 12.0, 1e19]")
                        .array();
        QStringList texts;
        for (const QJsonValue &value : values)
            texts << JsonFields::looseText(value).value_or("-");
        // 12.0 prints as "12", and 1e19, which lies beyond qint64, keeps its exponent form.
        QCOMPARE(texts, (QStringList{"9007199254740993", "-9223372036854775808", "12", "1e+19"}));
    }

    void int32Bounds()
    {
        // 2147483647.5 truncates to the int maximum, while 2147483648.0 on the next lines is one
        // past it and throws.
        const QJsonObject fits{{"n", 2147483647.5}};
        QCOMPARE(JsonFields::int32(fits, "n"), std::optional<int>(2147483647));
        const QJsonObject beyond{{"n", 2147483648.0}};
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, JsonFields::int32(beyond, "n"));
    }
};

TAMSEL_TEST(JsonFieldsTest)
#include "json_fields_test.moc"

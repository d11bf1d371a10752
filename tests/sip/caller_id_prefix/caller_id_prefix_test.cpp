/*
 * Checks which hub objects CallerIdPrefix::fromJson accepts and how it normalises them, by writing
 * each accepted record back with toJson and comparing the text. The data rows show the rules:
 * blanks are trimmed, numeric text is accepted for group and order, and unreadable optional fields
 * become null or 0. A bad id, a blank name or a null prefix drops the object. A last test checks
 * that applyTo always prepends the prefix.
 */
#include "support/test_registry.h"

#include "sip/caller_id_prefix/caller_id_prefix.h"

#include <QJsonDocument>
#include <QTest>

// The prefix record: which hub objects are read and how, its stored form and applyTo.
class CallerIdPrefixTest : public QObject
{
    Q_OBJECT

private:
    // Bytes that are not a JSON object give an empty object, which fromJson rejects, so the result
    // is "dropped".
    static QString read(const QByteArray &json)
    {
        const std::optional<CallerIdPrefix> prefix =
                CallerIdPrefix::fromJson(QJsonDocument::fromJson(json).object());
        if (!prefix)
            return QStringLiteral("dropped");
        return QString::fromUtf8(prefix->toJson().toJson());
    }

private Q_SLOTS:
    void hubObjects_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("reads");
        // A complete object is written back unchanged, field for field.
        QTest::newRow("full")
                << QByteArray(
                           R"({"id":3,"prefix":"184","name":"非通知","group_id":7,"emoji":"🙈","sort_order":2})")
                << R"({"id":3,"prefix":"184","name":"非通知","group_id":7,"emoji":"🙈","sort_order":2})";
        QTest::newRow("minimal, blanks trimmed")
                << QByteArray(R"({"id":1,"prefix":" 0037 ","name":"  本社  "})")
                << R"({"id":1,"prefix":"0037","name":"本社","group_id":null,"emoji":null,"sort_order":0})";
        QTest::newRow("numeric texts for group and order")
                << QByteArray(
                           R"({"id":1,"prefix":"1","name":"a","group_id":"12","sort_order":"3"})")
                << R"({"id":1,"prefix":"1","name":"a","group_id":12,"emoji":null,"sort_order":3})";
        // The text "x" for group becomes null, and the fractional order 1.5 falls back to 0.
        QTest::newRow("unreadable group and order")
                << QByteArray(R"({"id":1,"prefix":"1","name":"a","group_id":"x","sort_order":1.5})")
                << R"({"id":1,"prefix":"1","name":"a","group_id":null,"emoji":null,"sort_order":0})";
        // A numeric prefix is written back as text.
        QTest::newRow("a number as prefix")
                << QByteArray(R"({"id":1,"prefix":184,"name":"a"})")
                << R"({"id":1,"prefix":"184","name":"a","group_id":null,"emoji":null,"sort_order":0})";
        QTest::newRow("blank emoji is none")
                << QByteArray(R"({"id":1,"prefix":"1","name":"a","emoji":"   "})")
                << R"({"id":1,"prefix":"1","name":"a","group_id":null,"emoji":null,"sort_order":0})";
        // The id must be a whole JSON number. Text, fractions and a missing id all drop the
        // object, while group and order do accept numeric text.
        QTest::newRow("id as numeric text")
                << QByteArray(R"({"id":"3","prefix":"1","name":"a"})") << "dropped";
        QTest::newRow("fractional id")
                << QByteArray(R"({"id":3.5,"prefix":"1","name":"a"})") << "dropped";
        QTest::newRow("no id") << QByteArray(R"({"prefix":"1","name":"a"})") << "dropped";
        QTest::newRow("blank name")
                << QByteArray(R"({"id":1,"prefix":"1","name":"  "})") << "dropped";
        QTest::newRow("null prefix")
                << QByteArray(R"({"id":1,"prefix":null,"name":"a"})") << "dropped";
    }

    void hubObjects()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, reads);
        QCOMPARE(read(json), reads);
    }

    // applyTo does not check for a prefix that is already there, so it doubles one. An empty
    // number gives the prefix alone.
    void applyToPutsThePrefixInFrontEvenWhenItIsThere()
    {
        const CallerIdPrefix prefix(1, "184", "非通知");
        QCOMPARE(prefix.applyTo("0312345678"), QStringLiteral("1840312345678"));
        QCOMPARE(prefix.applyTo("1840312345678"), QStringLiteral("1841840312345678"));
        QCOMPARE(prefix.applyTo(""), QStringLiteral("184"));
    }
};

TAMSEL_TEST(CallerIdPrefixTest)
#include "caller_id_prefix_test.moc"
